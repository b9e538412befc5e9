#pragma once

#include <QList>
#include <QString>

#include <optional>

// The engine's own account of a run's end (downloader_thread.h).
enum class RunOutcome;

// What the process's exit code tells a script. 2 for a usage error and 128 + the signal's
// number after a signal, as getopt-based tools and shells report them; 66, 75 and 77 are
// sysexits' EX_NOINPUT (the input had nothing), EX_TEMPFAIL ("try again later", which
// `flock -E 75` gives as well) and EX_NOPERM (permission denied); 124 is what timeout(1) gives
// when the time ran out. A code is chosen here alone: every other file names it.
enum class ExitCode : int {
    AllPagesWritten = 0,
    PagesInErrorFile = 1,
    UsageError = 2,
    ConnectionError = 3,
    WriteError = 4,
    CannotContinue = 5,
    NoProducts = 66,
    FolderBusy = 75,
    KeyRefused = 77,
    TimeLimit = 124,
    HungUp = 129, // SIGHUP
    Interrupted = 130, // SIGINT
    Terminated = 143, // SIGTERM
};

// One way a run can end, and what each front of the program says about it.
struct ExitOutcome
{
    ExitCode code;
    // In Polish, as --help says it.
    QString meaning;
    QString english;
    // The night's files became the export: the summary's export=replaced.
    bool replaces_export = false;
    // The partial files and their state stay to be continued: the summary carries resume=.
    bool continues = false;
    // The last word on standard error before the summary line; empty where the error line
    // said it already. "%1": the command that goes on from there.
    QString closing_line {};
};

// Every exit code of a run, in order: the one source of the run's end, --help, the manual pages
// and the checks of the admin's guides.
const QList<ExitOutcome> &exit_outcomes();
const ExitOutcome &exit_outcome(ExitCode code);

// After the stop signal `signal_number` (SIGHUP, SIGINT or SIGTERM).
ExitCode exit_code_after_signal(int signal_number);

// How the engine's run ended, as far as the exit code tells it.
struct EngineRunEnd
{
    RunOutcome outcome;
    qint64 failed_pages = 0;
    // The probe's last HTTP status, when the shop answered it with an error.
    std::optional<int> probe_status {};
    // Stopped by --max-time, else by `stop_signal`.
    bool time_limit = false;
    int stop_signal = 0;
};
ExitCode exit_code_after_run(const EngineRunEnd &end);

// --status: a monitoring plugin's codes (the Nagios plugin API, which Icinga, Zabbix and
// others read the same way), not a run's.
enum class StatusCode : int {
    Ok = 0,
    Warning = 1,
    Critical = 2,
    Unknown = 3,
};
// "OK", "WARNING", "CRITICAL", "UNKNOWN", as a plugin's first word.
QString status_word(StatusCode code);
struct StatusCodeMeaning
{
    StatusCode code;
    QString meaning;
    QString english;
};
const QList<StatusCodeMeaning> &status_code_meanings();

// A run's recorded exit code as --status judges it: every page written is OK, pages in the
// error file a warning, any other code critical, one that no outcome has included.
StatusCode status_after_run(int exit_code);
