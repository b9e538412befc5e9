/*
 * Implements the clock on the system's wall and steady clocks, with a sleep that a stop request
 * can cut short.
 */
#include "clock.h"

#include <condition_variable>
#include <mutex>

namespace {

class SystemClock final : public Clock
{
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }

    void sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override
    {
        // Nothing ever notifies: the wait ends by its time or by the stop request.
        std::mutex mutex;
        std::condition_variable_any never_notified;
        std::unique_lock lock(mutex);
        // The predicate is always false, so a spurious wake-up does not shorten the sleep; a stop
        // already requested ends it at once.
        never_notified.wait_for(lock, stop, duration, [] { return false; });
    }
};

} // namespace

Clock::LeapWatch Clock::watch_leaps(const std::function<void()> &)
{
    // An empty watch, for clocks that never leap: the callback is not kept.
    return nullptr;
}

QDateTime Clock::local_now() const
{
    using namespace std::chrono;
    // QDateTime holds milliseconds, so finer digits are cut: 1234567 µs becomes 1234 ms.
    const auto since_epoch = duration_cast<milliseconds>(now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since_epoch.count());
}

Clock &system_clock()
{
    static SystemClock clock;
    return clock;
}
