#pragma once

#include <QColor>
#include <QString>

// The window's button texts and log colours, written out once for the tests that check what a
// user sees.
inline const QString START_TEXT = QStringLiteral("URUCHOM BURZĘ DANYCH ⚡");
inline const QString BUSY_TEXT = QStringLiteral("POBIERANIE W TOKU...");
inline const QColor GREEN(0x00, 0xff, 0x41);
inline const QColor PURPLE(0xd6, 0x00, 0xff);
inline const QColor RED(0xff, 0x00, 0x00);
