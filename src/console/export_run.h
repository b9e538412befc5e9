#pragma once

#include "exit_codes.h"
#include "run_environment.h"
#include "run_options.h"

#include <QString>

class ConsoleOutput;
class StopSignals;

struct ExportSettings
{
    QString domain;
    QString api_key;
    int workers = 20;
    RunOptions options;
};

// One run of the engine driven from the console: its lines to the output as the window shows
// them, the status line kept up to date, a stop signal handed on to the run. Serves events
// until the run has ended and returns the exit code it ended with.
ExitCode run_export(const ExportSettings &settings, const RunEnvironment &environment,
                    ConsoleOutput &output, StopSignals *stop_signals);
