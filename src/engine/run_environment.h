#pragma once

#include "clock.h"

#include <QtGlobal>

#include <chrono>

// What a run takes from its surroundings. Production uses the defaults; tests shorten the
// timeouts, shrink the memory bounds and pass a fake clock.
struct RunEnvironment
{
    Clock *clock = &system_clock();
    std::chrono::milliseconds probe_timeout { 15'000 };
    std::chrono::milliseconds page_timeout { 45'000 };
    // Decoded bytes of one answer: far above any real page (a 60 MB description fits), far
    // below what a compressed answer can unpack to.
    qint64 answer_limit_bytes = qint64(256) * 1024 * 1024;
    // What all the answers of a run may hold at once, see MemoryBudget.
    qint64 memory_budget_bytes = qint64(512) * 1024 * 1024;
};
