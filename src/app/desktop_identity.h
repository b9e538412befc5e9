#pragma once

#include <QString>

// The name of the program's desktop entry, without ".desktop"; its icon bears the same name.
inline const QString DESKTOP_ENTRY_NAME = QStringLiteral("velmora-downloader");

// Tells the desktop which program this is: the bolt becomes the icon of every window (title
// bar, task bar, window switcher), and the entry's name lets a Wayland compositor match the
// windows to the menu's launcher and group them under it. Needs the QApplication.
void set_up_desktop_identity();
