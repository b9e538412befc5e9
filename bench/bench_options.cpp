/*
 * Collects the raw process arguments as Qt strings and registers options that take a number,
 * handing each option back so its value can be looked up after parsing.
 */
#include "bench_options.h"

using namespace Qt::StringLiterals;

QStringList arguments_of(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QCommandLineOption add_number_option(QCommandLineParser &parser, const QString &name,
                                     const QString &description, qint64 value)
{
    const QCommandLineOption added(name, description, u"n"_s, QString::number(value));
    parser.addOption(added);
    return added;
}
