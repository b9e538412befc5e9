/*
 * Fills each line greedily, word by word; runs of spaces collapse into one, and blank text gives
 * no lines at all.
 */
#include "word_wrap.h"

using namespace Qt::StringLiterals;

QStringList wrap_words(const QString &text, qsizetype width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the joining space: at width 10, "alpha beta" (5 + 1 + 4) still fits.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        line += (line.isEmpty() ? QString() : u" "_s) + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}
