#pragma once

#include "clock.h"
#include "run_environment.h"

#include <QList>

#include <map>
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
        leap(duration);
    }

    LeapWatch watch_leaps(const std::function<void()> &wake) override
    {
        std::lock_guard lock(m_mutex);
        const int id = m_next_watch++;
        m_watches.emplace(id, wake);
        return std::make_shared<const Watch>(*this, id);
    }

    // Both clocks move on at once, as if that much time had passed.
    void advance(std::chrono::milliseconds duration)
    {
        std::lock_guard lock(m_mutex);
        leap(duration);
    }

    QList<std::chrono::milliseconds> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    struct Watch
    {
        Watch(FakeClock &watched, int number)
            : clock(watched)
            , id(number)
        { }
        ~Watch()
        {
            std::lock_guard lock(clock.m_mutex);
            clock.m_watches.erase(id);
        }
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

        FakeClock &clock;
        int id;
    };

    // Called with the mutex held, so that no watcher is woken once its watch has ended.
    void leap(std::chrono::milliseconds duration)
    {
        m_skipped += duration;
        for (const auto &[id, wake] : m_watches)
            wake();
    }

    std::chrono::milliseconds skipped() const
    {
        std::lock_guard lock(m_mutex);
        return m_skipped;
    }

    mutable std::mutex m_mutex;
    QList<std::chrono::milliseconds> m_sleeps;
    std::chrono::milliseconds m_skipped { 0 };
    std::map<int, std::function<void()>> m_watches;
    int m_next_watch = 0;
};

// A run whose waits are skipped by `clock`. Both timeouts long enough for a loaded machine to
// connect and answer: only a silent server waits them out.
inline RunEnvironment fake_clock_environment(FakeClock &clock,
                                             std::chrono::milliseconds timeouts
                                             = std::chrono::seconds(5))
{
    RunEnvironment environment;
    environment.clock = &clock;
    environment.probe_timeout = timeouts;
    environment.page_timeout = timeouts;
    return environment;
}
