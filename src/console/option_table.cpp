/*
 * Holds the table of command-line options and turns its rows into text. option_name() finds a row
 * by its Option value and picks its last name, option_flag() puts the dashes before that, and
 * option_synopsis() writes all names of a row with the value it takes. The dashes follow from the
 * length: a single letter gets one, a longer name two.
 */
#include "option_table.h"

using namespace Qt::StringLiterals;

const QList<OptionDescription> &option_descriptions()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // Where an option has a short name, that comes first, since option_name() takes the last one.
    // The default of --workers stands twice, in the description and as the value 20, and both have
    // to change together.
    static const QList<OptionDescription> options {
        { Option::Domain,
          { u"domain"_s },
          u"DOMENA"_s,
          u"Domena sklepu, np. sklep.example.com."_s },
        { Option::Workers,
          { u"workers"_s },
          u"N"_s,
          u"Liczba równoległych workerów, 1-200 (domyślnie 20)."_s,
          u"20"_s },
        { Option::OutputDir,
          { u"output-dir"_s },
          u"FOLDER"_s,
          u"Istniejący folder obu plików (domyślnie bieżący). Nowe pliki powstają w nim pod "
          u"nazwami tymczasowymi i zastępują poprzedni eksport dopiero, gdy są całe."_s },
        { Option::KeyFile,
          { u"key-file"_s },
          u"PLIK"_s,
          u"Zwykły plik, którego pierwszy wiersz (do 4 KiB) jest kluczem API; plik czytelny dla "
          u"grupy lub innych daje ostrzeżenie."_s },
        { Option::RetryFailed,
          { u"retry-failed"_s },
          {},
          u"Pobiera ponownie tylko strony z pliku bledy_pobierania.csv ostatniego zakończonego "
          u"pobierania (kod 0 lub 1), dopisuje ich towary do produkty_pobrane.csv i zapisuje "
          u"plik błędów na nowo."_s },
        { Option::Resume,
          { u"resume"_s },
          {},
          u"Kończy pobieranie przerwane sygnałem, przez --max-time lub błąd zapisu: pobiera "
          u"tylko strony, których jeszcze nie zapisało."_s },
        { Option::MaxTime,
          { u"max-time"_s },
          u"CZAS"_s,
          u"Najdłuższy czas pobierania, np. 90s, 45m, 2h, 1h30m (sama liczba to sekundy); "
          u"potem kończy jak po sygnale, z kodem 124."_s },
        { Option::Status,
          { u"status"_s },
          {},
          u"Nie pobiera: pokazuje wynik ostatniego pobierania w folderze --output-dir (z jego "
          u"wierszem podsumowania), czy pobieranie trwa i czy ostatnie urwało się bez końca; "
          u"kod wyjścia jak wtyczka monitoringu: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN."_s },
        { Option::MaxAge,
          { u"max-age"_s },
          u"CZAS"_s,
          u"Z --status: eksport starszy niż CZAS (np. 26h) daje WARNING."_s },
        { Option::Quiet,
          { u"q"_s, u"quiet"_s },
          {},
          u"Tylko ostrzeżenia, błędy i wiersz podsumowania, bez wierszy stron."_s },
        { Option::Help, { u"h"_s, u"help"_s }, {}, u"Pokazuje tę pomoc."_s },
        { Option::Version, { u"V"_s, u"version"_s }, {}, u"Pokazuje wersję programu."_s },
    };
    return options;
}

QString option_name(Option option)
{
    for (const OptionDescription &each : option_descriptions()) {
        if (each.option == option)
            return each.names.last();
    }
    // Reached only for an Option without a row, which Q_UNREACHABLE() tells the compiler cannot
    // happen: a new value needs its row in the table.
    Q_UNREACHABLE();
    return {};
}

// Gives the long form, as in --quiet for Option::Quiet, though that row also has q.
QString option_flag(Option option)
{
    const QString name = option_name(option);
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

QString option_synopsis(const OptionDescription &option)
{
    QStringList names;
    for (const QString &each : option.names)
        names.append((each.size() == 1 ? u"-"_s : u"--"_s) + each);
    QString text = names.join(u", "_s);
    if (!option.value_name.isEmpty())
        text += u" "_s + option.value_name;
    return text;
}
