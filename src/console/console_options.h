#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. The key is never among the options: anything on a command
// line shows in `ps` to every user and stays in the shell's history.
struct ConsoleOptions
{
    QString domain;
    int workers = 20;
    // Empty: the working directory.
    QString output_dir;
    QString key_file;
    bool retry_failed = false;
};

struct ParsedCommandLine
{
    enum class Outcome {
        Run,
        ShowHelp,
        ShowVersion,
        UsageError,
    };

    Outcome outcome = Outcome::UsageError;
    ConsoleOptions options;
    // ShowHelp, ShowVersion: the text to print; UsageError: the reason.
    QString text;
};

// Arguments as QCoreApplication::arguments() gives them, the program's name first.
ParsedCommandLine parse_command_line(const QStringList &arguments);
