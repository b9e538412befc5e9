#pragma once

#include "clock.h"

#include <QList>

#include <mutex>

// Real time plus every wait it was asked for, which returns at once. A duration measured
// across a wait therefore shows the wait, and tests can assert what each wait was meant to be.
class FakeClock final : public Clock
{
public:
    WallTime now() const override { return std::chrono::system_clock::now() + skipped(); }
    SteadyTime steady_now() const override { return std::chrono::steady_clock::now() + skipped(); }

    void sleep_for(std::chrono::milliseconds duration, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.append(duration);
        m_skipped += duration;
    }

    // Both clocks move on at once, as if that much time had passed.
    void advance(std::chrono::milliseconds duration)
    {
        std::lock_guard lock(m_mutex);
        m_skipped += duration;
    }

    QList<std::chrono::milliseconds> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    std::chrono::milliseconds skipped() const
    {
        std::lock_guard lock(m_mutex);
        return m_skipped;
    }

    mutable std::mutex m_mutex;
    QList<std::chrono::milliseconds> m_sleeps;
    std::chrono::milliseconds m_skipped { 0 };
};
