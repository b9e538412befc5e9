#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Every option by a name the compiler checks: a misspelt option does not build, where a
// misspelt string would quietly never be set.
enum class Option {
    Domain,
    Workers,
    OutputDir,
    KeyFile,
    RetryFailed,
    Resume,
    MaxTime,
    Status,
    MaxAge,
    Quiet,
    Help,
    Version,
};

// What the English manual page says of an option; --help speaks Polish.
struct EnglishOptionText
{
    QString value_name;
    QString description;
};

// One option of the command line as --help and the manual pages describe it.
struct OptionDescription
{
    Option option;
    // A single letter is written -x, a longer name --name; the last is the one the parser
    // and the program's own command lines use.
    QStringList names;
    // Empty: a flag without a value.
    QString value_name;
    QString description;
    QString default_value {};
    EnglishOptionText english {};
};

// Every option, in the order --help lists them: the one source of the parser, --help, the
// manual pages and the checks of the admin's guides.
const QList<OptionDescription> &option_descriptions();

// "domain": the name QCommandLineParser knows the option by.
QString option_name(Option option);
// "--domain", as a command line writes it.
QString option_flag(Option option);

// "-q, --quiet" or "--workers N", as the option is written.
QString option_synopsis(const OptionDescription &option);
