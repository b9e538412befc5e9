#pragma once

#include "clock.h"
#include "page_memory.h"

#include <QtGlobal>

#include <chrono>

// What a run takes from its surroundings. Production uses the defaults; tests shorten the
// timeouts, shrink the memory bounds and pass a fake clock.
struct RunEnvironment
{
    Clock *clock = &system_clock();
    // What a server's silence is measured on. A clock of its own, because a test's clock leaps
    // over every retry wait, while other pages of the run are still arriving in real time.
    Clock *silence_clock = &system_clock();
    std::chrono::milliseconds probe_timeout { 15'000 };
    std::chrono::milliseconds page_timeout { 45'000 };
    qint64 answer_limit_bytes = ANSWER_LIMIT_BYTES;
    qint64 memory_budget_bytes = RUN_MEMORY_BUDGET_BYTES;
    // The probe ends at the first 401 or 403 instead of sending the refused key again: for a
    // front end that reports the refusal itself, where the window gives its three attempts.
    bool probe_ends_on_refused_key = false;
};
