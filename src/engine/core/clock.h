#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

// The engine's only way to read the time or to wait, so that tests can run the 60-second
// retry waits and the probe's pauses in no time. Implementations must be thread-safe: the
// pool's workers share one clock.
class Clock
{
public:
    using WallTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;
    // Ends a watch of the clock's leaps when the last copy is dropped.
    using LeapWatch = std::shared_ptr<const void>;

    virtual ~Clock() = default;

    // The wall clock, for log lines and error records.
    virtual WallTime now() const = 0;
    // A clock that never steps, for durations: a wall clock set back mid-request must not
    // make a request take negative time.
    virtual SteadyTime steady_now() const = 0;
    // Blocks the calling thread for `duration`, or until `stop` is requested.
    virtual void sleep_for(std::chrono::milliseconds duration, std::stop_token stop = {}) = 0;
    // Calls `wake`, from any thread, each time the clock leaps ahead of real time, for as long
    // as the watch is kept: a wait for a time that is not a sleep (a socket's silence) must
    // then look at the clock again. A test's clock leaps to let time pass at once; the system
    // clock never does.
    virtual LeapWatch watch_leaps(const std::function<void()> &wake);

    QDateTime local_now() const;
};

Clock &system_clock();
