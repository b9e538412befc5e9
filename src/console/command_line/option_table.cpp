/*
 * Keeps the names, values and texts of the command line's options in one list and derives from it
 * the spellings other code needs. The list is built once and handed out by reference; the lookups
 * by Option search it from the start, while the synopsis works from a row the caller already
 * holds. The parser, --help and the manual pages read the same rows, so a changed name or default
 * reaches them together.
 */
#include "option_table.h"

using namespace Qt::StringLiterals;

// The fields of a row follow OptionDescription: option, names, Polish value name, Polish text,
// default, English pair. A row without a value name is a flag, and both languages must agree on
// that: rows_without_text() reports a row that has a value name in one language and none in the
// other.
const QList<OptionDescription> &option_descriptions()
{
    // A local static is built on the first call, so the list is ready whenever it is first asked
    // for and the reference stays valid afterwards. Numbers inside the texts are not computed: the
    // default of 20 workers stands in both descriptions, in the default field and in
    // ConsoleOptions, and the limit of 200 again in MOST_WORKERS, so a change to either has to be
    // made in each place.
    static const QList<OptionDescription> options {
        { Option::Domain,
          { u"domain"_s },
          u"DOMENA"_s,
          u"Domena sklepu, np. sklep.example.com."_s,
          {},
          { u"DOMAIN"_s, u"The shop's domain, such as sklep.example.com."_s } },
        { Option::Workers,
          { u"workers"_s },
          u"N"_s,
          u"Liczba równoległych workerów, 1-200 (domyślnie 20)."_s,
          u"20"_s,
          { u"N"_s, u"The number of parallel workers, 1 to 200 (default 20)."_s } },
        { Option::OutputDir,
          { u"output-dir"_s },
          u"FOLDER"_s,
          u"Istniejący folder obu plików (domyślnie bieżący). Nowe pliki powstają w nim pod "
          u"nazwami tymczasowymi i zastępują poprzedni eksport dopiero, gdy są całe."_s,
          {},
          { u"DIR"_s,
            u"An existing folder for both files (default: the current one). The new files are "
            u"made in it under temporary names and replace the last export only once they are "
            u"whole."_s } },
        { Option::KeyFile,
          { u"key-file"_s },
          u"PLIK"_s,
          u"Zwykły plik, którego pierwszy wiersz (do 4 KiB) jest kluczem API; plik czytelny dla "
          u"grupy lub innych daje ostrzeżenie."_s,
          {},
          { u"FILE"_s,
            u"A regular file whose first line (up to 4 KiB) is the API key; a file its group or "
            u"others may read gives a warning."_s } },
        { Option::RetryFailed,
          { u"retry-failed"_s },
          {},
          u"Pobiera ponownie tylko strony z pliku bledy_pobierania.csv ostatniego zakończonego "
          u"pobierania (kod 0 lub 1), dopisuje ich towary do produkty_pobrane.csv i zapisuje "
          u"plik błędów na nowo."_s,
          {},
          { {},
            u"Downloads again only the pages listed in bledy_pobierania.csv by the last finished "
            u"run (exit code 0 or 1), appends their products to produkty_pobrane.csv and writes "
            u"the error file anew."_s } },
        { Option::Resume,
          { u"resume"_s },
          {},
          u"Kończy pobieranie przerwane sygnałem, przez --max-time lub błąd zapisu: pobiera "
          u"tylko strony, których jeszcze nie zapisało."_s,
          {},
          { {},
            u"Completes a run stopped by a signal, by --max-time or by a write error: downloads "
            u"only the pages not yet written."_s } },
        { Option::MaxTime,
          { u"max-time"_s },
          u"CZAS"_s,
          u"Najdłuższy czas pobierania, np. 90s, 45m, 2h, 1h30m (sama liczba to sekundy); "
          u"potem kończy jak po sygnale, z kodem 124."_s,
          {},
          { u"DURATION"_s,
            u"The longest the download may take, such as 90s, 45m, 2h, 1h30m (a bare number is "
            u"seconds); then it stops as after a signal, with exit code 124."_s } },
        { Option::Status,
          { u"status"_s },
          {},
          u"Nie pobiera: pokazuje wynik ostatniego pobierania w folderze --output-dir (z jego "
          u"wierszem podsumowania), czy pobieranie trwa i czy ostatnie urwało się bez końca; "
          u"kod wyjścia jak wtyczka monitoringu: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN."_s,
          {},
          { {},
            u"Downloads nothing: shows the outcome of the last run in the --output-dir folder "
            u"(with its summary line), whether a run is under way and whether the last one died "
            u"without ending; exit code as a monitoring plugin's: 0 OK, 1 WARNING, 2 CRITICAL, "
            u"3 UNKNOWN."_s } },
        { Option::MaxAge,
          { u"max-age"_s },
          u"CZAS"_s,
          u"Z --status: eksport starszy niż CZAS (np. 26h) daje WARNING."_s,
          {},
          { u"DURATION"_s,
            u"With --status: an export older than DURATION (such as 26h) is a WARNING."_s } },
        { Option::Quiet,
          { u"q"_s, u"quiet"_s },
          {},
          u"Tylko ostrzeżenia, błędy i wiersz podsumowania, bez wierszy stron."_s,
          {},
          { {}, u"Only the warnings, the errors and the summary line, no page lines."_s } },
        { Option::Help,
          { u"h"_s, u"help"_s },
          {},
          u"Pokazuje tę pomoc."_s,
          {},
          { {}, u"Shows the help."_s } },
        { Option::Version,
          { u"V"_s, u"version"_s },
          {},
          u"Pokazuje wersję programu."_s,
          {},
          { {}, u"Shows the program's version."_s } },
    };
    return options;
}

QString option_name(Option option)
{
    for (const OptionDescription &each : option_descriptions()) {
        // Quiet has the names "q" and "quiet" and yields "quiet": a row's long name has to stay
        // last, because callers hand this result to the parser and build flags from it.
        if (each.option == option)
            return each.names.last();
    }
    // Reached only by an Option without a row, which is undefined behaviour in a release build. A
    // new enumerator therefore needs its row in the same change.
    Q_UNREACHABLE();
    return {};
}

QString option_flag(Option option)
{
    // The length of the name picks the dashes: "quiet" becomes "--quiet", while a row whose last
    // name is one letter would get a single dash.
    const QString name = option_name(option);
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

QString option_synopsis(const OptionDescription &option)
{
    QStringList names;
    // Unlike option_flag(), this takes all the names in row order, so the short one is shown
    // first: "-q, --quiet".
    for (const QString &each : option.names)
        names.append((each.size() == 1 ? u"-"_s : u"--"_s) + each);
    QString text = names.join(u", "_s);
    // The Polish value name, as in "--domain DOMENA"; the English one is left to the manual page.
    // A flag ends after its names, with no trailing space.
    if (!option.value_name.isEmpty())
        text += u" "_s + option.value_name;
    return text;
}
