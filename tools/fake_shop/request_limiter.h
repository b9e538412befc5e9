#pragma once

#include "fake_shop.h"

#include <mutex>

namespace fakeshop {

// Keeps a shop's ConcurrencyLimit: counts the requests as they arrive and as they leave, and
// says which are to be refused.
class RequestLimiter
{
public:
    enum class Admission {
        Answered,
        Refused,
    };

    void set(ConcurrencyLimit limit);
    Admission arrive();
    void depart(Admission admission);
    std::optional<int> retry_after_seconds() const;
    int refused() const;
    int most_at_once() const;

private:
    // Called with the mutex held.
    int current_limit() const;

    mutable std::mutex m_mutex;
    ConcurrencyLimit m_limit;
    int m_arrivals = 0;
    int m_being_answered = 0;
    int m_at_once = 0;
    int m_most_at_once = 0;
    int m_refused = 0;
};

// Departs as the handler that took the request returns.
class RequestInRoute
{
public:
    explicit RequestInRoute(RequestLimiter &limiter)
        : m_limiter(limiter)
        , m_admission(limiter.arrive())
    { }
    ~RequestInRoute() { m_limiter.depart(m_admission); }
    RequestInRoute(const RequestInRoute &) = delete;
    RequestInRoute &operator=(const RequestInRoute &) = delete;

    bool refused() const { return m_admission == RequestLimiter::Admission::Refused; }

private:
    RequestLimiter &m_limiter;
    const RequestLimiter::Admission m_admission;
};

} // namespace fakeshop
