#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <utility>

class QTextCursor;
class QTextEdit;

// The log view over the window's QTextEdit: each line a paragraph of its own in its colour,
// its text shown exactly as typed. Text from a shop's server reaches it, so nothing in a line is
// ever read as markup: a tag or an entity shows as its characters, and no image is loaded.
// GUI thread only.
class LogView : public QObject
{
    Q_OBJECT

public:
    // Lives as long as `area`, whose child it becomes.
    explicit LogView(QTextEdit *area);

    // Queues a line; it shows at the next turn of the event loop, with every other line queued
    // by then.
    void append(const QString &text, const QColor &colour);
    // Shows a line now, after the queued ones, and leaves the scroll bar where it stands unless
    // it stood at the end, as QTextEdit::append does.
    void append_at_once(const QString &text, const QColor &colour);
    // Shows every queued line now.
    void show_all();
    // Drops the queued lines and empties the view.
    void clear();

signals:
    // Queued lines have just been shown, one batch of them.
    void lines_shown();

private:
    void schedule_showing();
    void show_waiting_lines(std::chrono::nanoseconds budget);
    void insert_line(QTextCursor &end, const QString &text, const QColor &colour);

    QTextEdit *m_area = nullptr;
    // A run's lines may come faster than the view lays them out one at a time (some 150 us
    // each), so they wait here and are shown together once per turn of the event loop, in
    // slices that leave the loop free for input and timers.
    QList<std::pair<QString, QColor>> m_waiting_lines;
    bool m_showing_scheduled = false;
};
