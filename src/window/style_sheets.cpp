#include "style_sheets.h"

QString window_style_sheet()
{
    return QStringLiteral(
        "QMainWindow { background-color: #0d0d0d; }\n"
        "QWidget { background-color: #0d0d0d; color: #e0e0e0; font-family: 'Segoe UI', "
        "sans-serif; }\n"
        "QLabel { font-size: 14px; color: #cccccc; }\n"
        "QLineEdit, QSpinBox { background-color: #1a1a1a; border: 1px solid #333; "
        "border-radius: 6px; padding: 10px; color: white; font-size: 14px; }\n"
        "QLineEdit:focus, QSpinBox:focus { border: 1px solid #d600ff; }\n"
        "QPushButton { background-color: #4b0082; color: white; font-weight: bold; "
        "padding: 15px; border: 1px solid #d600ff; border-radius: 6px; font-size: 15px; }\n"
        "QPushButton:hover { background-color: #6a0dad; border-color: #ffffff; }\n"
        "QPushButton:pressed { background-color: #3a0061; }\n"
        "QPushButton:disabled { background-color: #222; color: #555; border-color: #333; }\n"
        "QTextEdit { background-color: #050505; border: 1px solid #333; color: #00ff41; "
        "font-family: 'Consolas', monospace; font-size: 12px; }\n"
        "QLabel#AuthorLabel { color: #d600ff; font-size: 24px; font-weight: 900; "
        "font-style: italic; }\n");
}

QString bar_style_sheet()
{
    return QStringLiteral("background-color: #111; border-radius: 10px; border: 1px solid #333;");
}

QString title_style_sheet()
{
    return QStringLiteral("font-size: 18px; font-weight: bold; color: #fff; margin-top: 10px;");
}
