/*
 * Turns the program's arguments into a ParsedCommandLine and, the other way round, options back
 * into arguments. The parser is filled from the option table; parse_command_line() then settles
 * parse errors, help, version and stray arguments, in that order, before run_options() reads and
 * checks the values. Refusals carry a Polish reason through usage_error(). Nothing is printed and
 * the process is not ended here: the caller acts on the outcome.
 */
#include "console_options.h"

#include "duration_text.h"
#include "exit_codes.h"
#include "option_table.h"
#include "word_wrap.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Inclusive, and also written out in the texts of the workers row in the option table.
constexpr int MOST_WORKERS = 200;
// Leaves 80 - 24 = 56 characters a line for a description.
constexpr qsizetype HELP_WIDTH = 80;
// The longest synopsis, "--output-dir FOLDER", fits the column.
constexpr qsizetype DESCRIPTION_COLUMN = 24;

// An empty value name makes the parser treat the option as a flag; any other makes it demand a
// value. The default matters too: without --workers on the line, value() still returns the table's
// "20", so the number check in run_options() passes.
QCommandLineOption parser_option(const OptionDescription &option)
{
    return { option.names, option.description, option.value_name, option.default_value };
}

// Written out here rather than by QCommandLineParser, whose headings are English without a
// translation of Qt's own, which Debian ships in a package of its own.
QString help_text()
{
    const QString name = QCoreApplication::applicationName();
    QString text = u"Użycie: %1 --domain DOMENA [OPCJE]\n"
                   u"        %1 --resume --domain DOMENA [OPCJE]\n"
                   u"        %1 --retry-failed --domain DOMENA [OPCJE]\n\n"
                   u"Pobiera wszystkie aktywne towary sklepu do plików produkty_pobrane.csv i\n"
                   u"bledy_pobierania.csv, bez okna: z crona, timera systemd lub terminala.\n\n"
                   u"Klucz API nigdy nie jest opcją: pochodzi z pierwszego wiersza pliku\n"
                   u"--key-file, ze zmiennej VELMORA_API_KEY albo, gdy wejście jest terminalem,\n"
                   u"z pytania bez echa.\n\n"
                   u"Opcje:\n"_s.arg(name);
    for (const OptionDescription &option : option_descriptions()) {
        QString left = u"  "_s + option_synopsis(option);
        // The synopsis stands beside the first line only. Once cleared, `left` is padded to 24
        // blanks, which indents the following lines. An option with an empty description would
        // give no lines and so vanish from the help.
        for (const QString &line :
             wrap_words(option.description, HELP_WIDTH - DESCRIPTION_COLUMN)) {
            text += left.leftJustified(DESCRIPTION_COLUMN) + line + u"\n"_s;
            left.clear();
        }
    }
    return text + u"\n"_s + exit_code_table();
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
    // Asked first because the parser gives these names directly, without dashes; the other errors
    // have to be recognised by their text.
    if (!parser.unknownOptionNames().isEmpty())
        return unknown_option(parser.unknownOptionNames().first());
    // The option is whatever stands in the first pair of quotes. The comparisons below rely on the
    // parser's untranslated wording; a reason they do not recognise is passed on whole by the last
    // return.
    static const QRegularExpression named(u"'([^']*)'"_s);
    const QString option = named.match(parser.errorText()).captured(1);
    if (parser.errorText().startsWith(u"Missing value"_s))
        return u"Opcja %1 wymaga wartości."_s.arg(option);
    if (parser.errorText().startsWith(u"Unexpected value"_s))
        return u"Opcja %1 nie przyjmuje wartości."_s.arg(option);
    return u"Błędne wywołanie: %1"_s.arg(parser.errorText());
}

// The options stay at their defaults here, so they mean nothing until the outcome has been
// checked.
ParsedCommandLine usage_error(const QString &reason)
{
    return { ParsedCommandLine::Outcome::UsageError, {}, reason };
}

// Expects a parser whose parse() has succeeded. The checks stop at the first failure, so only one
// reason is reported at a time.
ParsedCommandLine run_options(const QCommandLineParser &parser)
{
    ConsoleOptions options;
    // Trimmed before the check, so a domain of nothing but spaces counts as missing.
    options.domain = parser.value(u"domain"_s).trimmed();
    if (options.domain.isEmpty())
        return usage_error(u"Podaj domenę sklepu: --domain DOMENA."_s);
    bool is_number = false;
    options.workers = parser.value(u"workers"_s).toInt(&is_number);
    // "20x" and an empty value fail as numbers; "0" and "201" are numbers but out of range.
    if (!is_number || options.workers < 1 || options.workers > MOST_WORKERS)
        return usage_error(u"--workers: liczba od 1 do %1."_s.arg(MOST_WORKERS));
    options.output_dir = parser.value(u"output-dir"_s);
    options.key_file = parser.value(u"key-file"_s);
    const bool retry = parser.isSet(u"retry-failed"_s);
    const bool resume = parser.isSet(u"resume"_s);
    // Both flags end up in the single continuation.kind, so the second assignment would silently
    // win if the pair got past this. With neither flag the kind keeps its default.
    if (retry && resume)
        return usage_error(u"--retry-failed i --resume wykluczają się."_s);
    if (retry)
        options.continuation.kind = Continuation::Kind::Retry;
    if (resume)
        options.continuation.kind = Continuation::Kind::Resume;
    // An unset max_time means no bound, so a value that cannot be read must be an error:
    // "--max-time 0" or a typing slip would otherwise start a run without a limit.
    if (parser.isSet(u"max-time"_s)) {
        options.max_time = parse_duration(parser.value(u"max-time"_s));
        if (!options.max_time)
            return usage_error(u"--max-time: czas większy od zera, np. 90s, 45m, 2h, 1h30m."_s);
    }
    options.quiet = parser.isSet(u"quiet"_s);
    return { ParsedCommandLine::Outcome::Run, options, {} };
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
    // Before the checks for a domain and stray arguments, so --help works on its own. It wins over
    // --version, but an unknown option beside it is still a usage error.
    if (parser.isSet(u"help"_s))
        return { ParsedCommandLine::Outcome::ShowHelp, {}, help_text() };
    if (parser.isSet(u"version"_s))
        return { ParsedCommandLine::Outcome::ShowVersion,
                 {},
                 u"%1 %2\n"_s.arg(QCoreApplication::applicationName(),
                                  QCoreApplication::applicationVersion()) };
    if (!parser.positionalArguments().isEmpty())
        return usage_error(
            u"Nieoczekiwany argument: %1"_s.arg(parser.positionalArguments().first()));
    return run_options(parser);
}

// Gives one list element per argument, without shell quoting. The continuation is not read here,
// so a flag such as --resume has to come in `extra`; --quiet and --max-time are not repeated.
QStringList command_line_for(const ConsoleOptions &options, const QStringList &extra)
{
    // Made absolute, as the key file is below, so the command still finds the same folder when run
    // from another directory.
    const QString folder
        = QDir(options.output_dir.isEmpty() ? QDir::currentPath() : options.output_dir)
              .absolutePath();
    QStringList line = extra;
    line << u"--domain"_s << options.domain << u"--output-dir"_s << folder;
    // Left out when it equals the default: 20 workers add nothing, 50 add "--workers 50".
    if (options.workers != ConsoleOptions {}.workers)
        line << u"--workers"_s << QString::number(options.workers);
    if (!options.key_file.isEmpty())
        line << u"--key-file"_s << QFileInfo(options.key_file).absoluteFilePath();
    return line;
}
