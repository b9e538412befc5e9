#pragma once

#include "continuation.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What the command line asks for. The key is never among the options: anything on a command
// line shows in `ps` to every user and stays in the shell's history.
struct ConsoleOptions
{
    QString domain;
    int workers = 20;
    // Empty: the working directory.
    QString output_dir;
    QString key_file;
    // --resume or --retry-failed; the pages come from the folder.
    Continuation continuation;
    // Unset: no bound.
    std::optional<std::chrono::seconds> max_time;
    // Warnings, errors and the summary alone.
    bool quiet = false;
    // --status: how old the export may be before it is a warning; unset: any age.
    std::optional<std::chrono::seconds> max_age;
};

struct ParsedCommandLine
{
    // What the program is to do.
    enum class Action {
        Run,
        ShowStatus,
        ShowHelp,
        ShowVersion,
        UsageError,
    };

    Action action = Action::UsageError;
    ConsoleOptions options;
    // ShowHelp, ShowVersion: the text to print; UsageError: the reason.
    QString text;
};

// Arguments as QCoreApplication::arguments() gives them, the program's name first.
ParsedCommandLine parse_command_line(const QStringList &arguments);

// The options again as a command line would give them, for the line that says how to go on
// after a stop: `extra` first, then the domain, the folder, the workers and the key file.
QStringList command_line_for(const ConsoleOptions &options, const QStringList &extra);
