#include "log_view.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace {

// Laying the lines out at the end of the edit block takes about twice as long as inserting
// them: 4 ms of inserting keeps a turn near 12 ms.
constexpr std::chrono::milliseconds SLICE_BUDGET(4);

} // namespace

LogView::LogView(QTextEdit *area)
    : QObject(area)
    , m_area(area)
{ }

void LogView::append(const QString &text, const QColor &colour)
{
    m_waiting_lines.append({ text, colour });
    schedule_showing();
}

void LogView::append_at_once(const QString &text, const QColor &colour)
{
    show_all();
    QScrollBar *bar = m_area->verticalScrollBar();
    const bool at_end = bar->value() >= bar->maximum();
    QTextCursor end(m_area->document());
    end.beginEditBlock();
    insert_line(end, text, colour);
    end.endEditBlock();
    if (at_end)
        bar->setValue(bar->maximum());
}

void LogView::show_all()
{
    show_waiting_lines(std::chrono::nanoseconds::max());
}

void LogView::clear()
{
    // Lines still waiting belong to what the view drops now.
    m_waiting_lines.clear();
    m_area->clear();
}

void LogView::schedule_showing()
{
    if (m_showing_scheduled)
        return;
    m_showing_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_showing_scheduled = false;
        show_waiting_lines(SLICE_BUDGET);
    });
}

// All the lines of a slice go in one edit block, so the document is laid out and the scroll
// bar updated once rather than once a line.
void LogView::show_waiting_lines(std::chrono::nanoseconds budget)
{
    if (m_waiting_lines.isEmpty())
        return;
    QElapsedTimer spent;
    spent.start();
    QTextCursor end(m_area->document());
    end.beginEditBlock();
    qsizetype shown = 0;
    while (shown < m_waiting_lines.size()
           && std::chrono::nanoseconds(spent.nsecsElapsed()) < budget) {
        const auto &[text, colour] = m_waiting_lines[shown++];
        insert_line(end, text, colour);
    }
    end.endEditBlock();
    m_waiting_lines.remove(0, shown);
    emit lines_shown();
    if (!m_waiting_lines.isEmpty())
        schedule_showing();
}

// The paragraph QTextEdit::append makes of a line, in the current text colour set to the
// line's, but with the line inserted as text: append would read a line that looks like markup
// as HTML.
void LogView::insert_line(QTextCursor &end, const QString &text, const QColor &colour)
{
    m_area->setTextColor(colour);
    end.movePosition(QTextCursor::End);
    if (m_area->document()->isEmpty())
        end.setCharFormat(m_area->currentCharFormat());
    else
        end.insertBlock(m_area->textCursor().blockFormat(), m_area->currentCharFormat());
    end.insertText(text);
}
