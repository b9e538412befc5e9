#include "desktop_identity.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>

using namespace Qt::StringLiterals;

void set_up_desktop_identity()
{
    // Every size drawn for the icon theme, so that no size is scaled from another: the desktop
    // picks the one it needs.
    QIcon bolt;
    QDirIterator drawings(u":/icons"_s, QDir::Files, QDirIterator::Subdirectories);
    while (drawings.hasNext())
        bolt.addFile(drawings.next());
    QApplication::setWindowIcon(bolt);
    QGuiApplication::setDesktopFileName(DESKTOP_ENTRY_NAME);
}
