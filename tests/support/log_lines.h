#pragma once

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

// One paragraph of the log view as the user sees it: its text and the colour it is drawn
// in. A paragraph without a colour of its own, or with several, reports an invalid colour.
struct LogLine
{
    QString text;
    QColor colour;

    friend bool operator==(const LogLine &, const LogLine &) = default;
};

inline QList<LogLine> log_lines(const QTextEdit &area)
{
    QList<LogLine> lines;
    if (area.document()->isEmpty())
        return lines;
    for (QTextBlock block = area.document()->begin(); block.isValid(); block = block.next()) {
        QColor colour;
        bool first = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QBrush brush = it.fragment().charFormat().foreground();
            const QColor fragment = brush.style() == Qt::NoBrush ? QColor() : brush.color();
            colour = first || fragment == colour ? fragment : QColor();
            first = false;
        }
        lines.append({ block.text(), colour });
    }
    return lines;
}
