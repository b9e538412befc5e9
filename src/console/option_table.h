#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the English manual page says of an option; --help speaks Polish.
struct EnglishOptionText
{
    QString value_name;
    QString description;
};

// One option of the command line as --help and the manual pages describe it.
struct OptionDescription
{
    // A single letter is written -x, a longer name --name.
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

// "-q, --quiet" or "--workers N", as the option is written.
QString option_synopsis(const OptionDescription &option);
