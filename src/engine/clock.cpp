#include "clock.h"

#include <thread>

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime local_now() const override { return QDateTime::currentDateTime(); }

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

Clock &system_clock()
{
    static SystemClock clock;
    return clock;
}
