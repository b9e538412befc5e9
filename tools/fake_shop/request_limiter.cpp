/*
 * Counts requests under one mutex between arrive() and the depart() that must follow with the same
 * admission, and refuses those over the limit that the number of arrivals selects.
 */
#include "request_limiter.h"

#include <algorithm>
#include <climits>

namespace fakeshop {

void RequestLimiter::set(ConcurrencyLimit limit)
{
    std::lock_guard lock(m_mutex);
    m_limit = std::move(limit);
    // Only the schedule restarts; requests already in hand still count, since each will depart
    // later.
    m_arrivals = 0;
}

RequestLimiter::Admission RequestLimiter::arrive()
{
    std::lock_guard lock(m_mutex);
    m_most_at_once = std::max(m_most_at_once, ++m_at_once);
    // Read before the arrival is counted, so the first request has index 0.
    const bool refused = m_being_answered >= current_limit();
    ++m_arrivals;
    if (refused) {
        ++m_refused;
        return Admission::Refused;
    }
    ++m_being_answered;
    return Admission::Answered;
}

void RequestLimiter::depart(Admission admission)
{
    std::lock_guard lock(m_mutex);
    --m_at_once;
    if (admission == Admission::Answered)
        --m_being_answered;
}

std::optional<int> RequestLimiter::retry_after_seconds() const
{
    std::lock_guard lock(m_mutex);
    return m_limit.retry_after_seconds;
}

int RequestLimiter::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

int RequestLimiter::most_at_once() const
{
    std::lock_guard lock(m_mutex);
    return m_most_at_once;
}

int RequestLimiter::current_limit() const
{
    if (m_limit.limits.isEmpty())
        return INT_MAX;
    // With limits 10,4,20 and every 5, arrivals 0-4 get 10, 5-9 get 4, later ones 20.
    const qsizetype step = m_limit.every > 0 ? m_arrivals / m_limit.every : 0;
    return m_limit.limits[std::min(step, m_limit.limits.size() - 1)];
}

} // namespace fakeshop
