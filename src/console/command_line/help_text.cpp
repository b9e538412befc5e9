#include "help_text.h"

#include "exit_codes.h"
#include "option_table.h"
#include "word_wrap.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype HELP_WIDTH = 80;
// The longest synopsis, "--output-dir FOLDER", fits the column.
constexpr qsizetype DESCRIPTION_COLUMN = 24;

// Code and meaning in two columns of an 80-column terminal.
QString code_rows(int code, const QString &meaning)
{
    constexpr qsizetype CODE_COLUMN = 7;
    QString rows;
    QString left = u"  "_s + QString::number(code);
    for (const QString &line : wrap_words(meaning, HELP_WIDTH - CODE_COLUMN)) {
        rows += left.leftJustified(CODE_COLUMN) + line + u"\n"_s;
        left.clear();
    }
    return rows;
}

QString exit_code_table()
{
    QString table = u"Kody wyjścia:\n"_s;
    for (const ExitOutcome &each : exit_outcomes())
        table += code_rows(int(each.code), each.meaning);
    table += u"\nKody wyjścia --status:\n"_s;
    for (const StatusCodeMeaning &each : status_code_meanings())
        table += code_rows(int(each.code), each.meaning);
    return table;
}

} // namespace

// Written out here rather than by QCommandLineParser, whose headings are English without a
// translation of Qt's own, which Debian ships in a package of its own.
QString help_text()
{
    const QString name = QCoreApplication::applicationName();
    QString text = u"Użycie: %1 --domain DOMENA [OPCJE]\n"
                   u"        %1 --resume --domain DOMENA [OPCJE]\n"
                   u"        %1 --retry-failed --domain DOMENA [OPCJE]\n"
                   u"        %1 --status [--output-dir FOLDER] [--max-age CZAS]\n\n"
                   u"Pobiera wszystkie aktywne towary sklepu do plików produkty_pobrane.csv i\n"
                   u"bledy_pobierania.csv, bez okna: z crona, timera systemd lub terminala.\n\n"
                   u"Klucz API nigdy nie jest opcją: pochodzi z pierwszego wiersza pliku\n"
                   u"--key-file, ze zmiennej VELMORA_API_KEY albo, gdy wejście jest terminalem,\n"
                   u"z pytania bez echa.\n\n"
                   u"Opcje:\n"_s.arg(name);
    for (const OptionDescription &option : option_descriptions()) {
        QString left = u"  "_s + option_synopsis(option);
        for (const QString &line :
             wrap_words(option.description, HELP_WIDTH - DESCRIPTION_COLUMN)) {
            text += left.leftJustified(DESCRIPTION_COLUMN) + line + u"\n"_s;
            left.clear();
        }
    }
    return text + u"\n"_s + exit_code_table();
}
