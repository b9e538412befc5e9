#pragma once

#include <QString>

// What the process's exit code tells a script. 2 for a usage error and 128 + the signal's
// number after a signal, as getopt-based tools and shells report them.
enum class ExitCode : int {
    AllPagesWritten = 0,
    PagesInErrorFile = 1,
    UsageError = 2,
    ConnectionError = 3,
    WriteError = 4,
    RetryImpossible = 5,
    Interrupted = 130, // SIGINT
    Terminated = 143, // SIGTERM
};

// The table for --help and for the README, one code a line.
QString exit_code_table();
