#pragma once

#include <QList>
#include <QString>

// What the process's exit code tells a script. 2 for a usage error and 128 + the signal's
// number after a signal, as getopt-based tools and shells report them; 75 is sysexits'
// EX_TEMPFAIL ("try again later"), which `flock -E 75` gives as well; 124 is what timeout(1)
// gives when the time ran out.
enum class ExitCode : int {
    AllPagesWritten = 0,
    PagesInErrorFile = 1,
    UsageError = 2,
    ConnectionError = 3,
    WriteError = 4,
    CannotContinue = 5,
    FolderBusy = 75,
    TimeLimit = 124,
    HungUp = 129, // SIGHUP
    Interrupted = 130, // SIGINT
    Terminated = 143, // SIGTERM
};

struct ExitCodeMeaning
{
    ExitCode code;
    // In Polish, as --help says it.
    QString meaning;
    QString english {};
};

// Every exit code with its meaning: the one source of --help, the manual pages and the checks
// of the admin's guides.
const QList<ExitCodeMeaning> &exit_code_meanings();

// The table for --help, one code a line.
QString exit_code_table();
