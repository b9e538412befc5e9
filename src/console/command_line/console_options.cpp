#include "console_options.h"

#include "duration_text.h"
#include "help_text.h"
#include "option_table.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

constexpr int MOST_WORKERS = 200;

QCommandLineOption parser_option(const OptionDescription &option)
{
    return { option.names, option.description, option.value_name, option.default_value };
}

QString unknown_option(const QString &name)
{
    // Verbose in most tools, the version in some: neither may pass without a word.
    if (name == u"v"_s)
        return u"Nieznana opcja: -v (wersję pokazuje -V lub --version; więcej wierszy niż "
               u"domyślnie program nie wypisuje)"_s;
    return u"Nieznana opcja: %1%2"_s.arg(name.size() == 1 ? u"-"_s : u"--"_s, name);
}

// QCommandLineParser's reasons are English; the option it names is kept.
QString parse_error(const QCommandLineParser &parser)
{
    if (!parser.unknownOptionNames().isEmpty())
        return unknown_option(parser.unknownOptionNames().first());
    static const QRegularExpression named(u"'([^']*)'"_s);
    const QString option = named.match(parser.errorText()).captured(1);
    if (parser.errorText().startsWith(u"Missing value"_s))
        return u"Opcja %1 wymaga wartości."_s.arg(option);
    if (parser.errorText().startsWith(u"Unexpected value"_s))
        return u"Opcja %1 nie przyjmuje wartości."_s.arg(option);
    return u"Błędne wywołanie: %1"_s.arg(parser.errorText());
}

ParsedCommandLine usage_error(const QString &reason)
{
    return { ParsedCommandLine::Action::UsageError, {}, reason };
}

std::optional<std::chrono::seconds> duration_of(const QCommandLineParser &parser, Option option)
{
    return parser.isSet(option_name(option)) ? parse_duration(parser.value(option_name(option)))
                                             : std::nullopt;
}

QString duration_error(Option option)
{
    return u"%1: czas większy od zera, np. 90s, 45m, 2h, 1h30m."_s.arg(option_flag(option));
}

// Only the folder and the age bound: a look at the folder asks the shop nothing.
ParsedCommandLine status_options(const QCommandLineParser &parser)
{
    ConsoleOptions options;
    options.output_dir = parser.value(option_name(Option::OutputDir));
    if (parser.isSet(option_name(Option::RetryFailed)) || parser.isSet(option_name(Option::Resume)))
        return usage_error(u"--status nie łączy się z --resume ani z --retry-failed."_s);
    options.max_age = duration_of(parser, Option::MaxAge);
    if (parser.isSet(option_name(Option::MaxAge)) && !options.max_age)
        return usage_error(duration_error(Option::MaxAge));
    return { ParsedCommandLine::Action::ShowStatus, options, {} };
}

ParsedCommandLine run_options(const QCommandLineParser &parser)
{
    if (parser.isSet(option_name(Option::Status)))
        return status_options(parser);
    if (parser.isSet(option_name(Option::MaxAge)))
        return usage_error(u"--max-age działa tylko z --status."_s);
    ConsoleOptions options;
    options.domain = parser.value(option_name(Option::Domain)).trimmed();
    if (options.domain.isEmpty())
        return usage_error(u"Podaj domenę sklepu: --domain DOMENA."_s);
    bool is_number = false;
    options.workers = parser.value(option_name(Option::Workers)).toInt(&is_number);
    if (!is_number || options.workers < 1 || options.workers > MOST_WORKERS)
        return usage_error(u"--workers: liczba od 1 do %1."_s.arg(MOST_WORKERS));
    options.output_dir = parser.value(option_name(Option::OutputDir));
    options.key_file = parser.value(option_name(Option::KeyFile));
    const bool retry = parser.isSet(option_name(Option::RetryFailed));
    const bool resume = parser.isSet(option_name(Option::Resume));
    if (retry && resume)
        return usage_error(u"--retry-failed i --resume wykluczają się."_s);
    if (retry)
        options.continuation.kind = Continuation::Kind::Retry;
    if (resume)
        options.continuation.kind = Continuation::Kind::Resume;
    options.max_time = duration_of(parser, Option::MaxTime);
    if (parser.isSet(option_name(Option::MaxTime)) && !options.max_time)
        return usage_error(duration_error(Option::MaxTime));
    options.quiet = parser.isSet(option_name(Option::Quiet));
    return { ParsedCommandLine::Action::Run, options, {} };
}

} // namespace

ParsedCommandLine parse_command_line(const QStringList &arguments)
{
    QCommandLineParser parser;
    for (const OptionDescription &option : option_descriptions())
        parser.addOption(parser_option(option));
    // parse(), not process(): process() ends the process itself, with codes of its own.
    if (!parser.parse(arguments))
        return usage_error(parse_error(parser));
    if (parser.isSet(option_name(Option::Help)))
        return { ParsedCommandLine::Action::ShowHelp, {}, help_text() };
    if (parser.isSet(option_name(Option::Version)))
        return { ParsedCommandLine::Action::ShowVersion,
                 {},
                 u"%1 %2\n"_s.arg(QCoreApplication::applicationName(),
                                  QCoreApplication::applicationVersion()) };
    if (!parser.positionalArguments().isEmpty())
        return usage_error(
            u"Nieoczekiwany argument: %1"_s.arg(parser.positionalArguments().first()));
    return run_options(parser);
}

QStringList command_line_for(const ConsoleOptions &options, const QStringList &extra)
{
    const QString folder
        = QDir(options.output_dir.isEmpty() ? QDir::currentPath() : options.output_dir)
              .absolutePath();
    QStringList line = extra;
    line << option_flag(Option::Domain) << options.domain << option_flag(Option::OutputDir)
         << folder;
    if (options.workers != ConsoleOptions {}.workers)
        line << option_flag(Option::Workers) << QString::number(options.workers);
    if (!options.key_file.isEmpty())
        line << option_flag(Option::KeyFile) << QFileInfo(options.key_file).absoluteFilePath();
    return line;
}
