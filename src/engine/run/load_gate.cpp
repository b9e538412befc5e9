/*
 * Admits requests under one mutex, so that the number in flight, the window and the shut and
 * closed flags change together. Each successful enter() takes a place, which exactly one later
 * call to answered(), left() or refused() must give back. The first two wake the waiters to test
 * may_enter() again; refused() wakes nobody, since it leaves no place free to take.
 */
#include "load_gate.h"

#include "run_progress.h"

#include <algorithm>

LoadGate::LoadGate(LoadPolicy policy, int ceiling, RunCounters *counters)
    : m_policy(policy)
    , m_ceiling(std::max(ceiling, 1))
    , m_counters(counters)
    , m_window(m_ceiling)
    , m_settled(m_ceiling)
{
    publish_settled();
}

std::optional<LoadRefusal> LoadGate::enter(Entry entry, const std::stop_token &stop)
{
    std::unique_lock lock(m_mutex);
    if (entry == Entry::ReturningPage)
        ++m_returning_waiters;
    const bool admitted = m_changed.wait(lock, stop, [&] { return m_closed || may_enter(entry); });
    if (entry == Entry::ReturningPage) {
        --m_returning_waiters;
        // New pages may have waited for this one alone.
        m_changed.notify_all();
    }
    if (!admitted || m_closed)
        return std::nullopt;
    const bool alone = m_in_flight == 0 && m_window == 1;
    ++m_in_flight;
    if (m_policy == LoadPolicy::FixedWaits)
        return LoadRefusal::FailedAttempt;
    return alone ? LoadRefusal::FailedAttemptHonouringRetryAfter : LoadRefusal::HandBack;
}

void LoadGate::answered()
{
    std::lock_guard lock(m_mutex);
    // Taken before the place is given back, since afterwards the window would not look full. With
    // a window of 2 under a ceiling of 4, the second answer at full makes it 3 and settles at 2.
    const bool full = m_in_flight >= m_window;
    --m_in_flight;
    // While the window is not full the answers say nothing of what the shop would take more.
    if (m_policy == LoadPolicy::AdaptiveConcurrency && full && m_window < m_ceiling
        && ++m_answers_at_full >= m_window) {
        m_settled = std::max(m_settled, m_window);
        ++m_window;
        m_answers_at_full = 0;
        publish_settled();
    }
    m_changed.notify_all();
}

void LoadGate::left()
{
    std::lock_guard lock(m_mutex);
    --m_in_flight;
    m_changed.notify_all();
}

bool LoadGate::refused()
{
    std::lock_guard lock(m_mutex);
    --m_in_flight;
    // With 5 requests in flight in a window of 8, one refusal leaves a window of 4; a refused lone
    // request leaves 1, as 0 would admit nobody even after reopen().
    m_window = std::clamp(m_in_flight, 1, m_window);
    m_settled = std::min(m_settled, m_window);
    m_answers_at_full = 0;
    publish_settled();
    m_shut = m_in_flight == 0;
    return m_shut;
}

void LoadGate::reopen()
{
    std::lock_guard lock(m_mutex);
    m_shut = false;
    m_changed.notify_all();
}

void LoadGate::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

bool LoadGate::may_enter(Entry entry) const
{
    return !m_shut && m_in_flight < m_window
        && (entry == Entry::ReturningPage || m_returning_waiters == 0);
}

void LoadGate::publish_settled()
{
    if (m_counters)
        m_counters->set_concurrency(m_settled);
}
