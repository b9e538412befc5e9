#pragma once

#include <QString>
#include <QStringList>

// `text` broken into lines of at most `width` characters, between words; a word longer than
// the width stands on a line of its own.
QStringList wrap_words(const QString &text, qsizetype width);
