#pragma once

#include <QColor>
#include <QString>

using namespace Qt::StringLiterals;

// The window's button texts and console colours, written out once for the tests that check
// what a user sees.
inline const QString START_TEXT = u"URUCHOM BURZĘ DANYCH ⚡"_s;
inline const QString BUSY_TEXT = u"POBIERANIE W TOKU..."_s;
inline const QColor GREEN(0x00, 0xff, 0x41);
inline const QColor PURPLE(0xd6, 0x00, 0xff);
inline const QColor RED(0xff, 0x00, 0x00);
