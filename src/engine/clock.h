#pragma once

#include <QDateTime>

#include <chrono>

// The engine's only way to read the time or to wait, so that tests can run the 60-second
// retry waits and the probe's pauses in no time. Implementations must be thread-safe: the
// pool's workers share one clock.
class Clock
{
public:
    virtual ~Clock() = default;

    // Local date and time, for log lines and error records.
    virtual QDateTime local_now() const = 0;
    // The same instant to the microsecond, for the error file's "Czas": QDateTime keeps
    // milliseconds only. By default local_now() widened, so a fake need not override it.
    virtual std::chrono::system_clock::time_point precise_now() const;
    // Wall-clock seconds with fractions, for request durations.
    virtual double wall_seconds() const = 0;
    // Blocks the calling thread.
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

Clock &system_clock();
