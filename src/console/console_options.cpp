#include "console_options.h"

#include "exit_codes.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

constexpr int MOST_WORKERS = 200;

struct Parser
{
    Parser()
    {
        parser.setApplicationDescription(
            u"Pobiera wszystkie aktywne towary sklepu do plików produkty_pobrane.csv i "
            u"bledy_pobierania.csv, bez okna: z crona, timera systemd lub terminala.\n\n"
            u"Klucz API (nigdy w wierszu poleceń): ze zmiennej VELMORA_API_KEY, z pierwszego "
            u"wiersza pliku --key-file albo, gdy wejście jest terminalem, z pytania bez echa."_s);
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({ domain, workers, output_dir, key_file, retry_failed });
    }

    QCommandLineParser parser;
    const QCommandLineOption domain { u"domain"_s, u"Domena sklepu, np. sklep.example.com."_s,
                                      u"domena"_s };
    const QCommandLineOption workers { u"workers"_s, u"Liczba równoległych workerów, 1-200."_s,
                                       u"liczba"_s, u"20"_s };
    const QCommandLineOption output_dir { u"output-dir"_s,
                                          u"Folder obu plików (domyślnie bieżący)."_s,
                                          u"folder"_s };
    const QCommandLineOption key_file { u"key-file"_s,
                                        u"Plik, którego pierwszy wiersz jest kluczem API."_s,
                                        u"plik"_s };
    const QCommandLineOption retry_failed {
        u"retry-failed"_s,
        u"Pobiera ponownie tylko strony z pliku bledy_pobierania.csv w folderze wyników, "
        u"dopisuje ich towary do produkty_pobrane.csv i zapisuje plik błędów na nowo."_s
    };
};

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
        return usage_error(p.parser.errorText());
    if (p.parser.isSet(u"help"_s))
        return { ParsedCommandLine::Outcome::ShowHelp,
                 {},
                 p.parser.helpText() + u"\n"_s + exit_code_table() };
    if (p.parser.isSet(u"version"_s))
        return { ParsedCommandLine::Outcome::ShowVersion,
                 {},
                 u"%1 %2\n"_s.arg(QCoreApplication::applicationName(),
                                  QCoreApplication::applicationVersion()) };
    if (!p.parser.positionalArguments().isEmpty())
        return usage_error(u"Nieoczekiwany argument: %1"_s.arg(p.parser.positionalArguments()[0]));

    ConsoleOptions options;
    options.domain = p.parser.value(p.domain).trimmed();
    if (options.domain.isEmpty())
        return usage_error(u"Podaj domenę sklepu: --domain."_s);
    bool is_number = false;
    options.workers = p.parser.value(p.workers).toInt(&is_number);
    if (!is_number || options.workers < 1 || options.workers > MOST_WORKERS)
        return usage_error(u"--workers: liczba od 1 do %1."_s.arg(MOST_WORKERS));
    options.output_dir = p.parser.value(p.output_dir);
    options.key_file = p.parser.value(p.key_file);
    options.retry_failed = p.parser.isSet(p.retry_failed);
    return { ParsedCommandLine::Outcome::Run, options, {} };
}
