/*
 * Provides the system's clock as one shared object, and a default precise_now() for clocks that
 * define only local_now().
 */
#include "clock.h"

#include <thread>

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime local_now() const override { return QDateTime::currentDateTime(); }

    std::chrono::system_clock::time_point precise_now() const override
    {
        // Read directly, since the inherited version would go through QDateTime and lose
        // everything below a millisecond.
        return std::chrono::system_clock::now();
    }

    double wall_seconds() const override
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }

    void sleep_for(std::chrono::milliseconds duration) override
    {
        std::this_thread::sleep_for(duration);
    }
};

} // namespace

std::chrono::system_clock::time_point Clock::precise_now() const
{
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(local_now().toMSecsSinceEpoch()));
}

Clock &system_clock()
{
    // Built on the first call; the language makes that safe when several threads call at once.
    static SystemClock clock;
    return clock;
}
