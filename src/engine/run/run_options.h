#pragma once

#include "continuation.h"
#include "export_targets.h"

#include <optional>

// What a run continues and where it writes: the window's runs take the defaults.
struct RunOptions
{
    Continuation continuation {};
    // Set: the files are written to these staged files and left there, for a front end that
    // keeps a record of its own of what they hold and lands them itself. Unset: the run
    // stages the files in the working directory and lands them over the export when it ends
    // with finished_signal; a run stopped, failed or killed leaves the export as it was.
    std::optional<ExportTargets> staged_by_front_end {};
};
