#pragma once

#include "exit_codes.h"
#include "run_environment.h"
#include "run_options.h"
#include "run_progress.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ConsoleOutput;
class StopSignals;
struct StoredPage;

struct ExportSettings
{
    QString domain;
    QString api_key;
    int workers = 20;
    RunOptions options;
    // A resumed run's pages already in the error file: not asked for again, but the export's
    // all the same, so they keep the run from ending with 0.
    qint64 pages_failed_before = 0;
    // Reached, the run stops as after a signal.
    std::optional<std::chrono::seconds> max_time {};
    // After each page's write, with the pages of the run; on this thread.
    std::function<void(const StoredPage &, qint64 run_total)> on_page_stored {};
};

struct ExportRunEnd
{
    // 0 and 1 still to be made good by renaming the files over the export.
    ExitCode exit_code = ExitCode::AllPagesWritten;
    RunProgress progress;
};

// One run of the engine driven from the console: its lines to the output as the window shows
// them, the status line kept up to date, a stop signal or the time limit handed on to the run.
// Serves events until the run has ended and says how it ended.
ExportRunEnd run_export(const ExportSettings &settings, const RunEnvironment &environment,
                        ConsoleOutput &output, StopSignals *stop_signals);
