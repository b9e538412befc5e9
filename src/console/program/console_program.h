#pragma once

#include "run_environment.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <unistd.h>

class StopSignals;

// What the program takes from its process; tests hand it files and a fake clock instead.
struct ConsoleContext
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    RunEnvironment run_environment;
    int input_fd = STDIN_FILENO;
    int output_fd = STDOUT_FILENO;
    int status_fd = STDERR_FILENO;
    // Null: no signal stops the run.
    StopSignals *stop_signals = nullptr;
};

// The whole program from its arguments (QCoreApplication::arguments()) to its exit code.
int run_console_program(const QStringList &arguments, const ConsoleContext &context);
