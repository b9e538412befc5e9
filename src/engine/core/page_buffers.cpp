#include "page_buffers.h"

#include <algorithm>

namespace {

// Below this the C library serves a buffer from its heap, without a mapping of its own.
constexpr qsizetype MIN_KEPT_CAPACITY = qsizetype(128) * 1024;
// A page's answer is a few MB; larger buffers are rare and would hold much memory idle.
constexpr qsizetype MAX_KEPT_CAPACITY = qsizetype(8) * 1024 * 1024;
// The workers of a run tend to finish their pages together and to start the next ones together,
// so that many buffers are idle at the same time: with 200 workers, a bound of 16 buffers still
// left a third of the pages to fresh ones.
constexpr qsizetype MAX_IDLE_BYTES = qsizetype(128) * 1024 * 1024;
// What a fitting buffer may have beyond twice the request: records that outgrew their
// buffer by a little double it.
constexpr qsizetype FIT_SLACK = qsizetype(64) * 1024;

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
            m_idle_bytes -= found.capacity();
            return found;
        }
    }
    // The pages of a shop differ in size by some percent: with room for a larger one, the
    // buffer can serve the pages after this one. Room never used is never touched, so it costs
    // no memory.
    QByteArray fresh;
    fresh.reserve(capacity + capacity / 4);
    return fresh;
}

void PageBuffers::recycle(QByteArray buffer)
{
    if (!buffer.isDetached() || buffer.capacity() < MIN_KEPT_CAPACITY
        || buffer.capacity() > MAX_KEPT_CAPACITY)
        return;
    buffer.resize(0);
    std::lock_guard lock(m_mutex);
    if (m_idle_bytes + buffer.capacity() > MAX_IDLE_BYTES)
        return;
    m_idle_bytes += buffer.capacity();
    m_idle.push_back(std::move(buffer));
}

void PageBuffers::release_idle()
{
    std::vector<QByteArray> idle;
    {
        std::lock_guard lock(m_mutex);
        idle.swap(m_idle);
        m_idle_bytes = 0;
    }
}

PageBuffers &PageBuffers::shared()
{
    static PageBuffers buffers;
    return buffers;
}
