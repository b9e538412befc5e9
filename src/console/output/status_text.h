#pragma once

#include <QString>

#include <chrono>

struct RunProgress;

// The live status line: pages written of all, pages failed, pages waiting to retry, the time
// so far and an estimate of what remains, from the pace of the pages ended so far; then the
// requests allowed in flight at once and the refusals for load so far.
QString status_text(const RunProgress &progress, std::chrono::seconds elapsed);
