#include "style_sheets.h"

using namespace Qt::StringLiterals;

QString window_style_sheet()
{
    return u"QMainWindow { background-color: #0d0d0d; }\n"
           u"QWidget { background-color: #0d0d0d; color: #e0e0e0; font-family: 'Segoe UI', "
           u"sans-serif; }\n"
           u"QLabel { font-size: 14px; color: #cccccc; }\n"
           u"QLineEdit, QSpinBox { background-color: #1a1a1a; border: 1px solid #333; "
           u"border-radius: 6px; padding: 10px; color: white; font-size: 14px; }\n"
           u"QLineEdit:focus, QSpinBox:focus { border: 1px solid #d600ff; }\n"
           u"QPushButton { background-color: #4b0082; color: white; font-weight: bold; "
           u"padding: 15px; border: 1px solid #d600ff; border-radius: 6px; font-size: 15px; }\n"
           u"QPushButton:hover { background-color: #6a0dad; border-color: #ffffff; }\n"
           u"QPushButton:pressed { background-color: #3a0061; }\n"
           u"QPushButton:disabled { background-color: #222; color: #555; border-color: #333; }\n"
           u"QTextEdit { background-color: #050505; border: 1px solid #333; color: #00ff41; "
           u"font-family: 'Consolas', monospace; font-size: 12px; }\n"
           u"QLabel#AuthorLabel { color: #d600ff; font-size: 24px; font-weight: 900; "
           u"font-style: italic; }\n"
           // Once the sheet styles the spin box, Qt draws its buttons from the sheet alone: they
           // need a size, a face and an arrow of their own. They sit on the border origin, moved
           // in by its 1 px, so that the field's border and its focus colour run all round.
           u"QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 18px; "
           u"background-color: #1a1a1a; border-left: 1px solid #333; }\n"
           u"QSpinBox::up-button { subcontrol-position: top right; position: relative; top: 1px; "
           u"right: 1px; border-top-right-radius: 5px; }\n"
           u"QSpinBox::down-button { subcontrol-position: bottom right; position: relative; "
           u"bottom: 1px; right: 1px; border-top: 1px solid #333; "
           u"border-bottom-right-radius: 5px; }\n"
           u"QSpinBox::up-button:hover, QSpinBox::down-button:hover { "
           u"background-color: #d600ff; }\n"
           // A sheet cannot recolour an image, so the hover arrows are images of their own.
           u"QSpinBox::up-arrow { image: url(:/look/spin_up.xpm); width: 9px; height: 5px; }\n"
           u"QSpinBox::up-arrow:hover { image: url(:/look/spin_up_hover.xpm); }\n"
           u"QSpinBox::down-arrow { image: url(:/look/spin_down.xpm); width: 9px; height: 5px; }\n"
           u"QSpinBox::down-arrow:hover { image: url(:/look/spin_down_hover.xpm); }\n"
           // Without these the scroll bars keep the platform's light, bevelled look inside the
           // dark window. Zero-sized line buttons leave the whole track to the handle.
           u"QScrollBar { background-color: #111111; border: none; }\n"
           u"QScrollBar:vertical { width: 10px; }\n"
           u"QScrollBar:horizontal { height: 10px; }\n"
           u"QScrollBar::handle { background-color: #4b0082; border-radius: 5px; }\n"
           u"QScrollBar::handle:vertical { min-height: 24px; }\n"
           u"QScrollBar::handle:horizontal { min-width: 24px; }\n"
           u"QScrollBar::handle:hover { background-color: #6a0dad; }\n"
           u"QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; "
           u"}\n"
           u"QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"_s;
}

QString bar_style_sheet()
{
    return u"background-color: #111; border-radius: 10px; border: 1px solid #333;"_s;
}

QString title_style_sheet()
{
    return u"font-size: 18px; font-weight: bold; color: #fff; margin-top: 10px;"_s;
}
