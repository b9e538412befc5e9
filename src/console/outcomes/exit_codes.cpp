/*
 * Translates how a run ended into an exit code, and codes into text. exit_code_after_run() chooses
 * the code from the engine's report, with exit_code_after_signal() for a run that was stopped, and
 * exit_code_meaning() looks up the row of a code in the table. The second half serves --status:
 * status_after_run() reduces an exit code to a status and status_word() gives the word for it. The
 * two sets of numbers overlap, 1 being pages in the error file in one and WARNING in the other, so
 * they have separate types.
 */
#include "exit_codes.h"

#include "attempt_failure.h"
#include "downloader_thread.h"

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

const QList<ExitCodeMeaning> &exit_code_meanings()
{
    // A row names only the fields it needs, and those left out keep their defaults.
    // replaces_export is set just for the two ends that put a new export in place, and continues
    // for the write error, the time limit and the three signals, the ends whose text points to
    // --resume or the resume= field. The %1 in the closing line about the error file is a
    // placeholder for the command that downloads those pages again.
    static const QList<ExitCodeMeaning> meanings {
        { .code = ExitCode::AllPagesWritten,
          .meaning = u"wszystkie strony zapisane, eksport zastąpiony"_s,
          .english = u"every page written, the export replaced"_s,
          .replaces_export = true },
        { .code = ExitCode::PagesInErrorFile,
          .meaning = u"koniec, ale część stron jest w pliku bledy_pobierania.csv (ponowi je "
                     u"--retry-failed)"_s,
          .english = u"the run ended, but some pages are in bledy_pobierania.csv (--retry-failed "
                     u"downloads them again)"_s,
          .replaces_export = true,
          .closing_line = u"część stron jest w pliku bledy_pobierania.csv; ponowi je: %1"_s },
        { .code = ExitCode::UsageError,
          .meaning = u"błąd wywołania: opcje, brak klucza API, plik klucza nie do użycia"_s,
          .english = u"usage error: options, no API key, a key file that cannot be used"_s },
        { .code = ExitCode::ConnectionError,
          .meaning = u"błąd połączenia: sklep nie odpowiedział na próbę liczby stron (przyczyna "
                     u"na stderr)"_s,
          .english = u"connection error: the shop did not answer the page-count probe (the "
                     u"cause on stderr)"_s },
        { .code = ExitCode::WriteError,
          .meaning = u"błąd zapisu: pliku lub folderu nie da się utworzyć lub zapisać (potem "
                     u"polecenie z pola resume= podsumowania, jeśli je ma)"_s,
          .english = u"write error: a file or the folder cannot be created or written (then the "
                     u"command in the summary's resume= field, if it has one)"_s,
          .continues = true },
        { .code = ExitCode::CannotContinue,
          .meaning = u"--retry-failed lub --resume nie może ruszyć: brak stanu zakończonego lub "
                     u"przerwanego pobierania, inna domena, inna liczba stron sklepu, pliki "
                     u"zmienione lub nie nasze; nic nie zostało zmienione"_s,
          .english
          = u"--retry-failed or --resume cannot start: no finished or stopped run's state, "
            u"another domain, the shop counts other pages, files changed or not the "
            u"program's; nothing changed"_s },
        { .code = ExitCode::NoProducts,
          .meaning = u"sklep nie zwrócił żadnych towarów: poprzedni eksport pozostał bez "
                     u"zmian"_s,
          .english = u"the shop returned no products: the last export stays as it was"_s,
          .closing_line = u"sklep nie zwrócił żadnych towarów (czy klucz może czytać towary?): "
                          u"poprzedni eksport pozostał bez zmian."_s },
        { .code = ExitCode::FolderBusy,
          .meaning = u"w folderze trwa już inne pobieranie (spróbuj później)"_s,
          .english = u"another run is under way in the folder (try later)"_s },
        { .code = ExitCode::KeyRefused,
          .meaning = u"sklep odrzucił klucz API (HTTP 401 lub 403): popraw klucz lub jego "
                     u"uprawnienia; ponowienie nic nie da"_s,
          .english = u"the shop refused the API key (HTTP 401 or 403): fix the key or its rights; "
                     u"trying again will not help"_s,
          .closing_line = u"sklep odrzucił klucz API: popraw klucz lub jego uprawnienia, potem "
                          u"uruchom pobieranie ponownie; poprzedni eksport pozostał bez "
                          u"zmian."_s },
        { .code = ExitCode::TimeLimit,
          .meaning = u"minął czas --max-time (potem --resume)"_s,
          .english = u"--max-time ran out (then --resume)"_s,
          .continues = true },
        { .code = ExitCode::HungUp,
          .meaning = u"przerwano sygnałem SIGHUP (potem --resume)"_s,
          .english = u"stopped by SIGHUP (then --resume)"_s,
          .continues = true },
        { .code = ExitCode::Interrupted,
          .meaning = u"przerwano sygnałem SIGINT, Ctrl+C (potem --resume)"_s,
          .english = u"stopped by SIGINT, Ctrl+C (then --resume)"_s,
          .continues = true },
        { .code = ExitCode::Terminated,
          .meaning = u"przerwano sygnałem SIGTERM (potem --resume)"_s,
          .english = u"stopped by SIGTERM (then --resume)"_s,
          .continues = true },
    };
    return meanings;
}

// The search result is dereferenced without a test for end(), so each ExitCode must have a row
// above. The reference leads into the static list and stays valid until the program ends.
const ExitCodeMeaning &exit_code_meaning(ExitCode code)
{
    const QList<ExitCodeMeaning> &meanings = exit_code_meanings();
    return *std::find_if(meanings.begin(), meanings.end(),
                         [code](const ExitCodeMeaning &each) { return each.code == code; });
}

ExitCode exit_code_after_signal(int signal_number)
{
    switch (signal_number) {
    case SIGHUP:
        return ExitCode::HungUp;
    case SIGINT:
        return ExitCode::Interrupted;
    // SIGTERM comes here, and so does a number that is neither of the two above.
    default:
        return ExitCode::Terminated;
    }
}

ExitCode exit_code_after_run(const EngineRunEnd &end)
{
    switch (end.run_end) {
    case RunEnd::Stopped:
        // The time limit is asked first, so it decides the code even when a signal number is set
        // as well.
        return end.time_limit ? ExitCode::TimeLimit : exit_code_after_signal(end.stop_signal);
    case RunEnd::ConnectionError:
        // The HTTP status of the probe tells a refused key, where trying again is no use, from a
        // shop that did not answer.
        return is_key_refusal(end.probe_status) ? ExitCode::KeyRefused : ExitCode::ConnectionError;
    case RunEnd::NoProducts:
        return ExitCode::NoProducts;
    case RunEnd::PageCountChanged:
        return ExitCode::CannotContinue;
    case RunEnd::WriteError:
        return ExitCode::WriteError;
    case RunEnd::Finished:
    case RunEnd::NotYet:
        break;
    }
    // Failed pages count only for the two ends that leave the switch: 3 of them give
    // PagesInErrorFile and 0 gives AllPagesWritten, while a stopped run keeps its own code
    // whatever their number.
    return end.failed_pages > 0 ? ExitCode::PagesInErrorFile : ExitCode::AllPagesWritten;
}

QString status_word(StatusCode code)
{
    switch (code) {
    case StatusCode::Ok:
        return u"OK"_s;
    case StatusCode::Warning:
        return u"WARNING"_s;
    case StatusCode::Critical:
        return u"CRITICAL"_s;
    case StatusCode::Unknown:
        break;
    }
    // Without a default label the compiler can warn about a StatusCode missing from the switch;
    // Unknown and a value outside the enum both end here.
    return u"UNKNOWN"_s;
}

const QList<StatusCodeMeaning> &status_code_meanings()
{
    static const QList<StatusCodeMeaning> meanings {
        { StatusCode::Ok, u"OK: ostatnie pobieranie zastąpiło eksport wszystkimi stronami"_s,
          u"OK: the last run replaced the export with every page"_s },
        { StatusCode::Warning,
          u"WARNING: część stron w pliku błędów albo eksport starszy niż --max-age"_s,
          u"WARNING: some pages in the error file, or the export older than --max-age"_s },
        { StatusCode::Critical,
          u"CRITICAL: ostatnie pobieranie urwało się bez końca, nie powiodło się lub zostawiło "
          u"stary eksport"_s,
          u"CRITICAL: the last run died without ending, failed, or kept a stale export"_s },
        { StatusCode::Unknown, u"UNKNOWN: w folderze nie ma zapisu żadnego pobierania"_s,
          u"UNKNOWN: the folder holds no record of a run"_s },
    };
    return meanings;
}

// Takes a plain number, so one that matches no ExitCode is critical too, as is 124 after the time
// limit. Neither Unknown nor the age of the export is decided here.
StatusCode status_after_run(int exit_code)
{
    if (exit_code == int(ExitCode::AllPagesWritten))
        return StatusCode::Ok;
    return exit_code == int(ExitCode::PagesInErrorFile) ? StatusCode::Warning
                                                        : StatusCode::Critical;
}
