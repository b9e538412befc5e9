#include "page_buffers.h"

#include <algorithm>

namespace {

// Below this the C library serves a buffer from its heap, without a mapping of its own.
constexpr qsizetype MIN_KEPT_CAPACITY = 128 * 1024;
// A page's answer is a few MB; larger buffers are rare and would hold much memory idle.
constexpr qsizetype MAX_KEPT_CAPACITY = qsizetype(8) * 1024 * 1024;
// Enough for the pages of 20 workers finished at about the same time; at most 128 MiB idle.
constexpr size_t MAX_KEPT_BUFFERS = 16;
// What a fitting buffer may have beyond twice the request: records that outgrew their
// buffer by a little double it.
constexpr qsizetype FIT_SLACK = 64 * 1024;

bool fits(const QByteArray &buffer, qsizetype capacity)
{
    return buffer.capacity() >= capacity && buffer.capacity() <= 2 * capacity + FIT_SLACK;
}

} // namespace

QByteArray PageBuffers::take(qsizetype capacity)
{
    {
        std::lock_guard lock(m_mutex);
        const auto best
            = std::ranges::min_element(m_idle, {}, [capacity](const QByteArray &buffer) {
                  return fits(buffer, capacity) ? buffer.capacity() : MAX_KEPT_CAPACITY + 1;
              });
        if (best != m_idle.end() && fits(*best, capacity)) {
            QByteArray found = std::move(*best);
            m_idle.erase(best);
            return found;
        }
    }
    QByteArray fresh;
    fresh.reserve(capacity);
    return fresh;
}

void PageBuffers::recycle(QByteArray buffer)
{
    if (!buffer.isDetached() || buffer.capacity() < MIN_KEPT_CAPACITY
        || buffer.capacity() > MAX_KEPT_CAPACITY)
        return;
    buffer.resize(0);
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < MAX_KEPT_BUFFERS)
        m_idle.push_back(std::move(buffer));
}

void PageBuffers::release_idle()
{
    std::vector<QByteArray> idle;
    {
        std::lock_guard lock(m_mutex);
        idle.swap(m_idle);
    }
}

PageBuffers &PageBuffers::shared()
{
    static PageBuffers buffers;
    return buffers;
}
