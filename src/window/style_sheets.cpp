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
        "font-style: italic; }\n"
        // Once the sheet styles the spin box, Qt draws its buttons from the sheet alone: they
        // need a size, a face and an arrow of their own. They sit on the border origin, moved
        // in by its 1 px, so that the field's border and its focus colour run all round.
        "QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 18px; "
        "background-color: #1a1a1a; border-left: 1px solid #333; }\n"
        "QSpinBox::up-button { subcontrol-position: top right; position: relative; top: 1px; "
        "right: 1px; border-top-right-radius: 5px; }\n"
        "QSpinBox::down-button { subcontrol-position: bottom right; position: relative; "
        "bottom: 1px; right: 1px; border-top: 1px solid #333; "
        "border-bottom-right-radius: 5px; }\n"
        "QSpinBox::up-button:hover, QSpinBox::down-button:hover { "
        "background-color: #d600ff; }\n"
        // A sheet cannot recolour an image, so the hover arrows are images of their own.
        "QSpinBox::up-arrow { image: url(:/look/spin_up.xpm); width: 9px; height: 5px; }\n"
        "QSpinBox::up-arrow:hover { image: url(:/look/spin_up_hover.xpm); }\n"
        "QSpinBox::down-arrow { image: url(:/look/spin_down.xpm); width: 9px; height: 5px; }\n"
        "QSpinBox::down-arrow:hover { image: url(:/look/spin_down_hover.xpm); }\n"
        // Without these the scroll bars keep the platform's light, bevelled look inside the
        // dark window. Zero-sized line buttons leave the whole track to the handle.
        "QScrollBar { background-color: #111111; border: none; }\n"
        "QScrollBar:vertical { width: 10px; }\n"
        "QScrollBar:horizontal { height: 10px; }\n"
        "QScrollBar::handle { background-color: #4b0082; border-radius: 5px; }\n"
        "QScrollBar::handle:vertical { min-height: 24px; }\n"
        "QScrollBar::handle:horizontal { min-width: 24px; }\n"
        "QScrollBar::handle:hover { background-color: #6a0dad; }\n"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }\n"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n");
}

QString bar_style_sheet()
{
    return QStringLiteral("background-color: #111; border-radius: 10px; border: 1px solid #333;");
}

QString title_style_sheet()
{
    return QStringLiteral("font-size: 18px; font-weight: bold; color: #fff; margin-top: 10px;");
}
