#include "page_memory.h"

#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A body growing by pieces of some KB takes the run's lock once per step, not per piece.
constexpr qint64 STEP_BYTES = qint64(1024) * 1024;
// Below this the C library serves a buffer from its heap, without a mapping of its own.
constexpr qsizetype MIN_KEPT_CAPACITY = qsizetype(128) * 1024;
// What a fitting buffer may have beyond twice the request: records that outgrew their buffer
// by a little double it.
constexpr qsizetype FIT_SLACK = qsizetype(64) * 1024;

} // namespace

QString mebibytes_text(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 4);
}

// Each has its own condition variable, so that room given back wakes the waiters it lets go
// on, not all two hundred of them.
struct PageMemory::Waiter
{
    // What its holder holds, which stays as it is while it waits.
    qint64 held;
    qint64 needed;
    bool given_up = false;
    std::condition_variable_any wake {};
};

void PageBuffer::swap(PageBuffer &other) noexcept
{
    std::swap(m_memory, other.m_memory);
    m_bytes.swap(other.m_bytes);
    std::swap(m_charged, other.m_charged);
}

std::optional<QString> PageBuffer::charge_up_to(qint64 total, Wait wait)
{
    if (!m_memory || total <= m_charged)
        return std::nullopt;
    return m_memory->grow(*this, total - m_charged, wait);
}

void PageBuffer::charge_down_to(qint64 total)
{
    if (m_memory && total < m_charged)
        m_memory->give_back(*this, m_charged - std::max<qint64>(total, 0));
}

void PageBuffer::reserve(qsizetype capacity)
{
    // The pages of a shop differ in size by some percent: with room for a larger one, the
    // buffer can serve the pages after this one. Room never used is never touched.
    if (capacity > m_bytes.capacity()
        && !(m_memory && m_bytes.capacity() == 0
             && m_memory->take_kept_for_length(*this, capacity)))
        m_bytes.reserve(capacity + capacity / 4);
}

bool PageMemory::take_kept_for_length(PageBuffer &holder, qsizetype capacity)
{
    const std::lock_guard lock(m_mutex);
    return take_kept(holder, capacity, 2 * capacity + FIT_SLACK);
}

// The one whose capacity is closest to `size`, of those between `size` and `bound`: for an
// answer's length, the smallest that holds it; for a holder with no buffer yet whose room the
// kept buffers take, the largest within what it needs, so that a small answer does not hold a
// large buffer. A kept buffer is counted already while idle; what the holder holds pays for it
// first.
bool PageMemory::take_kept(PageBuffer &holder, qint64 size, qint64 bound)
{
    const auto distance = [size, bound](const QByteArray &kept) {
        const qint64 capacity = kept.capacity();
        return capacity >= std::min(size, bound) && capacity <= std::max(size, bound)
            ? std::abs(capacity - size)
            : std::numeric_limits<qint64>::max();
    };
    const auto best = std::ranges::min_element(m_idle, {}, distance);
    if (best == m_idle.end() || distance(*best) == std::numeric_limits<qint64>::max())
        return false;
    m_idle_bytes -= best->capacity();
    holder.m_bytes = std::move(*best);
    m_idle.erase(best);
    charge(holder, std::max<qint64>(holder.m_bytes.capacity() - holder.m_charged, 0));
    return true;
}

// What is not kept goes with the buffer, which frees it before it gives its room back.
void PageMemory::recycle(PageBuffer buffer)
{
    QByteArray &bytes = buffer.m_bytes;
    if (bytes.isDetached() && bytes.capacity() >= MIN_KEPT_CAPACITY) {
        bytes.resize(0);
        const std::lock_guard lock(m_mutex);
        if (buffer.m_memory == this
            && m_in_use - buffer.m_charged + m_idle_bytes + bytes.capacity() <= m_limit) {
            m_idle_bytes += bytes.capacity();
            m_idle.push_back(std::exchange(bytes, {}));
        }
    }
}

// Takes what is needed at once when it fits, and the whole step only when that fits too; waits
// only while not even the needed bytes fit, and wakes as soon as room is given back.
std::optional<QString> PageMemory::grow(PageBuffer &holder, qint64 needed, PageBuffer::Wait wait)
{
    if (holder.m_charged + needed > m_limit)
        return u"ta odpowiedź potrzebuje więcej niż cały limit pamięci pobierania, %1 MiB"_s.arg(
            mebibytes_text(m_limit));
    // Declared before the lock, so that kept buffers let go of are freed once it is released.
    std::vector<QByteArray> freed;
    std::unique_lock lock(m_mutex);
    // Others see it among the waiters only while it waits, since it holds the lock otherwise.
    Waiter waiter { holder.m_charged, needed };
    m_waiting.push_back(&waiter);
    const auto leave = qScopeGuard([&] { std::erase(m_waiting, &waiter); });
    while (!fits(needed)) {
        if (wait == PageBuffer::Wait::Never)
            return u"brak miejsca w limicie pamięci pobierania, %1 MiB na wszystkie strony "
                   u"naraz"_s.arg(mebibytes_text(m_limit));
        if (waiter.given_up)
            return u"wszystkie pobierane strony czekały na miejsce w limicie pamięci "
                   u"pobierania, %1 MiB; ta, największa, ustąpiła innym"_s.arg(
                       mebibytes_text(m_limit));
        if (m_stop.stop_requested())
            return u"pobieranie zatrzymano"_s;
        wake_waiters();
        waiter.wake.wait(lock, m_stop, [&] { return fits(needed) || waiter.given_up; });
    }
    const qint64 step = std::max(needed, STEP_BYTES);
    charge(holder, fits(step) ? step : needed);
    if (holder.m_bytes.capacity() == 0 && m_in_use + m_idle_bytes > m_limit)
        take_kept(holder, needed, 0);
    free_idle_beyond_limit(freed);
    return std::nullopt;
}

void PageMemory::give_back(PageBuffer &holder, qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    charge(holder, -bytes);
    wake_waiters();
}

// Only those the room lets go on together: two hundred waiters woken for the room of one would
// each take the lock only to wait again. Answers under way first, in the order they began to
// wait: each one stalled holds a sender of the server, which the requests not yet sent will
// need. Called also as a holder begins to wait: one woken before may have lost its room to a
// holder that did not wait, and a later one that fits is then still asleep.
void PageMemory::wake_waiters()
{
    qint64 room = m_limit - m_in_use;
    bool woken = false;
    for (const bool under_way : { true, false }) {
        for (Waiter *waiter : m_waiting) {
            if ((waiter->held > 0) == under_way && waiter->needed <= room) {
                room -= waiter->needed;
                waiter->wake.notify_one();
                woken = true;
            }
        }
    }
    if (!woken)
        give_up_largest_if_all_wait();
}

void PageMemory::charge(PageBuffer &holder, qint64 bytes)
{
    m_in_use += bytes;
    holder.m_charged += bytes;
}

// Kept buffers give way to answers; freed ones are dropped once the lock is let go.
void PageMemory::free_idle_beyond_limit(std::vector<QByteArray> &freed)
{
    while (!m_idle.empty() && m_in_use + m_idle_bytes > m_limit) {
        m_idle_bytes -= m_idle.back().capacity();
        freed.push_back(std::move(m_idle.back()));
        m_idle.pop_back();
    }
}

// Holders that do not wait (reading, parsing, written) give room back in time; once each one
// waits (what the waiters hold is all that is in use) and no waiter's bytes fit (none was
// woken), nothing ever would. One given up already is about to give its room back, so it counts
// as not waiting. The one holding the most gives way: its room lets the most others go on, and
// an answer grown that far past the pages of its shop is likelier a bomb than the small pages
// begun beside it.
void PageMemory::give_up_largest_if_all_wait()
{
    qint64 held_by_waiters = 0;
    for (const Waiter *waiter : m_waiting)
        held_by_waiters += waiter->held;
    if (held_by_waiters == 0 || held_by_waiters < m_in_use
        || std::ranges::any_of(m_waiting, &Waiter::given_up))
        return;
    Waiter *largest = *std::ranges::max_element(m_waiting, {}, &Waiter::held);
    largest->given_up = true;
    largest->wake.notify_one();
}
