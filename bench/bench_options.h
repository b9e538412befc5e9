#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The process arguments as QCommandLineParser takes them, for a benchmark that reads them
// before it has a QCoreApplication (it forks first).
QStringList arguments_of(int argc, char *argv[]);

// Adds an option whose value is a number, with `value` as its default.
QCommandLineOption add_number_option(QCommandLineParser &parser, const QString &name,
                                     const QString &description, qint64 value);
