#pragma once

#include "continuation.h"
#include "export_targets.h"

#include <optional>

// How the page pool meets a shop that refuses requests for load (429, or 503 with Retry-After).
enum class LoadPolicy {
    // Every refusal is a failed attempt, followed by the fixed wait, with all workers asking:
    // the window's runs.
    FixedWaits,
    // Fewer requests at once after a refusal, one more step by step while answers come, up to
    // the workers; a refused page asks again when there is room, and only a refusal of the one
    // request in flight counts as a failed attempt.
    AdaptiveConcurrency,
};

// What a run continues, where it writes and how it paces its requests: the window's runs take
// the defaults.
struct RunOptions
{
    Continuation continuation {};
    // Set: the files are written to these staged files and left there, for a front end that
    // keeps a record of its own of what they hold and lands them itself. Unset: the run
    // stages the files in the working directory and lands them over the export when it ends
    // with finished_signal; a run stopped, failed or killed leaves the export as it was.
    std::optional<ExportTargets> staged_by_front_end {};
    LoadPolicy load_policy = LoadPolicy::FixedWaits;
};
