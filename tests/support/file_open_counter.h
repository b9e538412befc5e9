#pragma once

#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

// Counts the times one file is opened from the object's making on, by anyone. The system
// queues each opening as it happens, so once the openers are done, opens() has them all; but
// it merges an event into the unread one before it when the two are alike, so openings are
// told apart by the closings between them: files opened at once by several threads count once.
class FileOpenCounter
{
public:
    explicit FileOpenCounter(const QString &path)
        : m_queue(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_watching(
              m_queue >= 0
              && inotify_add_watch(m_queue, path.toLocal8Bit().constData(), IN_OPEN | IN_CLOSE)
                  >= 0)
    { }
    ~FileOpenCounter()
    {
        if (m_queue >= 0)
            close(m_queue);
    }
    FileOpenCounter(const FileOpenCounter &) = delete;
    FileOpenCounter &operator=(const FileOpenCounter &) = delete;

    // False when the file cannot be watched (it does not exist, or no watch was left).
    bool watching() const { return m_watching; }

    int opens()
    {
        alignas(inotify_event) std::array<char, 4096> events {};
        for (ssize_t got; (got = read(m_queue, events.data(), events.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events.data() + at);
                if (event->mask & IN_OPEN)
                    ++m_opens;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_opens;
    }

private:
    const int m_queue;
    const bool m_watching;
    int m_opens = 0;
};
