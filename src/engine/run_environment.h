#pragma once

#include "clock.h"

#include <chrono>

// What a run takes from its surroundings. Production uses the defaults; tests shorten the
// timeouts and pass a fake clock.
struct RunEnvironment
{
    Clock *clock = &system_clock();
    std::chrono::milliseconds probe_timeout { 15'000 };
    std::chrono::milliseconds page_timeout { 45'000 };
};
