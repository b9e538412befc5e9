#pragma once

#include "clock.h"

#include <QDateTime>
#include <QList>

#include <mutex>

// Real time plus every wait it was asked for, which returns at once. A duration measured
// across a wait therefore shows the wait, and tests can assert what each wait was meant to be.
class FakeClock final : public Clock
{
public:
    QDateTime local_now() const override
    {
        return QDateTime::currentDateTime().addMSecs(skipped().count());
    }

    double wall_seconds() const override
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch() + skipped()).count();
    }

    void sleep_for(std::chrono::milliseconds duration) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.append(duration);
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
