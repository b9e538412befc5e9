/*
 * Keeps the meanings of the exit codes in one list and lays out its Polish half as the table for
 * --help. The table is built from the list on each call, so a changed meaning shows up there
 * without another edit.
 */
#include "exit_codes.h"

#include "word_wrap.h"

using namespace Qt::StringLiterals;

const QList<ExitCodeMeaning> &exit_code_meanings()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the order of the table. Nothing ties the list to the enum: a new
    // ExitCode without an entry compiles, but is absent from --help.
    static const QList<ExitCodeMeaning> meanings {
        { ExitCode::AllPagesWritten,
          u"wszystkie strony zapisane (także gdy sklep nie ma towarów)"_s,
          u"every page written (also when the shop has no products)"_s },
        { ExitCode::PagesInErrorFile,
          u"koniec, ale część stron jest w pliku bledy_pobierania.csv (ponowi je --retry-failed)"_s,
          u"the run ended, but some pages are in bledy_pobierania.csv (--retry-failed downloads "
          u"them again)"_s },
        { ExitCode::UsageError,
          u"błąd wywołania: opcje, brak klucza API, plik klucza nie do użycia"_s,
          u"usage error: options, no API key, a key file that cannot be used"_s },
        { ExitCode::ConnectionError,
          u"błąd połączenia: sklep nie odpowiedział na próbę liczby stron (przyczyna na stderr)"_s,
          u"connection error: the shop did not answer the page-count probe (the cause on "
          u"stderr)"_s },
        { ExitCode::WriteError,
          u"błąd zapisu: pliku lub folderu nie da się utworzyć lub zapisać (potem polecenie z pola "
          u"resume= podsumowania, jeśli je ma)"_s,
          u"write error: a file or the folder cannot be created or written (then the command in "
          u"the summary's resume= field, if it has one)"_s },
        { ExitCode::CannotContinue,
          u"--retry-failed lub --resume nie może ruszyć: brak stanu zakończonego lub przerwanego "
          u"pobierania, inna domena, pliki zmienione lub nie nasze; nic nie zostało zmienione"_s,
          u"--retry-failed or --resume cannot start: no finished or stopped run's state, another "
          u"domain, files changed or not the program's; nothing changed"_s },
        { ExitCode::FolderBusy, u"w folderze trwa już inne pobieranie (spróbuj później)"_s,
          u"another run is under way in the folder (try later)"_s },
        { ExitCode::TimeLimit, u"minął czas --max-time (potem --resume)"_s,
          u"--max-time ran out (then --resume)"_s },
        { ExitCode::HungUp, u"przerwano sygnałem SIGHUP (potem --resume)"_s,
          u"stopped by SIGHUP (then --resume)"_s },
        { ExitCode::Interrupted, u"przerwano sygnałem SIGINT, Ctrl+C (potem --resume)"_s,
          u"stopped by SIGINT, Ctrl+C (then --resume)"_s },
        { ExitCode::Terminated, u"przerwano sygnałem SIGTERM (potem --resume)"_s,
          u"stopped by SIGTERM (then --resume)"_s },
    };
    return meanings;
}

QString exit_code_table()
{
    // Code and meaning in two columns of an 80-column terminal.
    constexpr qsizetype CODE_COLUMN = 7;
    QString table = u"Kody wyjścia:\n"_s;
    for (const ExitCodeMeaning &each : exit_code_meanings()) {
        // Two spaces and the code take at most five characters with the present codes: "  143" is
        // padded to 7, which leaves two spaces before the meaning.
        QString left = u"  "_s + QString::number(int(each.code));
        // The meaning gets the 73 columns that are left.
        for (const QString &line : wrap_words(each.meaning, 80 - CODE_COLUMN)) {
            table += left.leftJustified(CODE_COLUMN) + line + u"\n"_s;
            // Only the first line of a meaning carries its code; the following ones are padded
            // from empty text to the same column.
            left.clear();
        }
    }
    return table;
}
