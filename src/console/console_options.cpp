#include "console_options.h"

#include "exit_codes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

constexpr int MOST_WORKERS = 200;

struct Parser
{
    Parser()
    {
        parser.addOptions({ domain, workers, output_dir, key_file, retry_failed, help, version });
    }

    QCommandLineParser parser;
    const QCommandLineOption domain { u"domain"_s, u"Domena sklepu, np. sklep.example.com."_s,
                                      u"DOMENA"_s };
    const QCommandLineOption workers { u"workers"_s,
                                       u"Liczba równoległych workerów, 1-200 (domyślnie 20)."_s,
                                       u"N"_s, u"20"_s };
    const QCommandLineOption output_dir { u"output-dir"_s,
                                          u"Folder obu plików (domyślnie bieżący)."_s,
                                          u"FOLDER"_s };
    const QCommandLineOption key_file { u"key-file"_s,
                                        u"Plik, którego pierwszy wiersz jest kluczem API."_s,
                                        u"PLIK"_s };
    const QCommandLineOption retry_failed {
        u"retry-failed"_s,
        u"Pobiera ponownie tylko strony z pliku bledy_pobierania.csv,\n"
        u"dopisuje ich towary do produkty_pobrane.csv i zapisuje plik\n"
        u"błędów na nowo."_s
    };
    const QCommandLineOption help { { u"h"_s, u"help"_s }, u"Pokazuje tę pomoc."_s };
    const QCommandLineOption version { { u"v"_s, u"version"_s }, u"Pokazuje wersję programu."_s };
};

// Written out here rather than by QCommandLineParser, whose headings are English without a
// translation of Qt's own, which Debian ships in a package of its own.
QString help_text(const Parser &p)
{
    const QString name = QCoreApplication::applicationName();
    QString text = u"Użycie: %1 --domain DOMENA [--workers N] [--output-dir FOLDER] "
                   u"[--key-file PLIK]\n"
                   u"        %1 --retry-failed --domain DOMENA [--workers N] [--output-dir "
                   u"FOLDER]\n\n"
                   u"Pobiera wszystkie aktywne towary sklepu do plików produkty_pobrane.csv i\n"
                   u"bledy_pobierania.csv, bez okna: z crona, timera systemd lub terminala.\n\n"
                   u"Klucz API nigdy nie jest opcją: pochodzi z pierwszego wiersza pliku\n"
                   u"--key-file, ze zmiennej VELMORA_API_KEY albo, gdy wejście jest terminalem,\n"
                   u"z pytania bez echa.\n\n"
                   u"Opcje:\n"_s.arg(name);
    for (const QCommandLineOption *option : { &p.domain, &p.workers, &p.output_dir, &p.key_file,
                                              &p.retry_failed, &p.help, &p.version }) {
        QStringList names;
        for (const QString &each : option->names())
            names.append((each.size() == 1 ? u"-"_s : u"--"_s) + each);
        QString left = names.join(u", "_s);
        if (!option->valueName().isEmpty())
            left += u" "_s + option->valueName();
        // The longest, "--output-dir FOLDER", fits the column.
        text += u"  "_s + left.leftJustified(22)
            + option->description().replace(u"\n"_s, u"\n"_s + QString(24, u' ')) + u"\n"_s;
    }
    return text + u"\n"_s + exit_code_table();
}

// QCommandLineParser's reasons are English; the option it names is kept.
QString parse_error(const QCommandLineParser &parser)
{
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return u"Nieznana opcja: %1%2"_s.arg(name.size() == 1 ? u"-"_s : u"--"_s, name);
    }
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
    return { ParsedCommandLine::Outcome::UsageError, {}, reason };
}

} // namespace

ParsedCommandLine parse_command_line(const QStringList &arguments)
{
    Parser p;
    // parse(), not process(): process() ends the process itself, with codes of its own.
    if (!p.parser.parse(arguments))
        return usage_error(parse_error(p.parser));
    if (p.parser.isSet(p.help))
        return { ParsedCommandLine::Outcome::ShowHelp, {}, help_text(p) };
    if (p.parser.isSet(p.version))
        return { ParsedCommandLine::Outcome::ShowVersion,
                 {},
                 u"%1 %2\n"_s.arg(QCoreApplication::applicationName(),
                                  QCoreApplication::applicationVersion()) };
    if (!p.parser.positionalArguments().isEmpty())
        return usage_error(
            u"Nieoczekiwany argument: %1"_s.arg(p.parser.positionalArguments().first()));

    ConsoleOptions options;
    options.domain = p.parser.value(p.domain).trimmed();
    if (options.domain.isEmpty())
        return usage_error(u"Podaj domenę sklepu: --domain DOMENA."_s);
    bool is_number = false;
    options.workers = p.parser.value(p.workers).toInt(&is_number);
    if (!is_number || options.workers < 1 || options.workers > MOST_WORKERS)
        return usage_error(u"--workers: liczba od 1 do %1."_s.arg(MOST_WORKERS));
    options.output_dir = p.parser.value(p.output_dir);
    options.key_file = p.parser.value(p.key_file);
    options.retry_failed = p.parser.isSet(p.retry_failed);
    return { ParsedCommandLine::Outcome::Run, options, {} };
}
