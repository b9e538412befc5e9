/*
 * Builds the manual page as one string of roff source. man_page() joins a fixed header and
 * synopsis with sections made by one function each, and these use paragraph(), term() and
 * example(), which escape plain text through roff(). Options and exit codes come from their
 * tables, while the other sections are literal prose to be changed by hand along with the
 * behaviour it describes. A string is either plain text or finished roff: escaping it twice would
 * print the escapes.
 */
#include "man_page.h"

#include "exit_codes.h"
#include "option_table.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Text for roff: a backslash would start an escape, a hyphen might become a dash that cannot be
// copied into a shell, and a line starting with a dot or an apostrophe would be a request.
QString roff(QString text)
{
    // Backslashes go first: the other way round, the one put before a hyphen would itself be
    // escaped. The text a\b-c becomes a\eb-c and then a\eb\-c.
    text.replace(u"\\"_s, u"\\e"_s).replace(u"-"_s, u"\\-"_s);
    if (text.startsWith(u'.') || text.startsWith(u'\''))
        text.prepend(u"\\&"_s);
    return text;
}

QString paragraph(const QString &text)
{
    return u".PP\n"_s + roff(text) + u"\n"_s;
}

// A term and its explanation: `tag` is roff already, `text` is made so.
QString term(const QString &tag, const QString &text)
{
    return u".TP\n"_s + tag + u"\n"_s + roff(text) + u"\n"_s;
}

// A literal block, as typed in a shell or a unit file.
QString example(const QStringList &lines)
{
    // .nf keeps the line breaks as given and .RS indents the block; both are undone below in
    // reverse order, or the text after the block would stay unfilled and indented.
    QString block = u".PP\n.nf\n.RS 4\n"_s;
    // Escaped one by one, since each line could begin with a dot of its own.
    for (const QString &line : lines)
        block += roff(line) + u"\n"_s;
    return block + u".RE\n.fi\n"_s;
}

// Lists the options in table order. For quiet the tag comes out as \fB\-q\fR, \fB\-\-quiet\fR, and
// for workers, which takes a value, as \fB\-\-workers\fR \fIN\fR.
QString options_section()
{
    QString text = u".SH OPCJE\n"_s;
    for (const OptionDescription &option : option_descriptions()) {
        QStringList names;
        for (const QString &name : option.names)
            names.append(u"\\fB"_s + roff((name.size() == 1 ? u"-"_s : u"--"_s) + name)
                         + u"\\fR"_s);
        QString tag = names.join(u", "_s);
        if (!option.value_name.isEmpty())
            tag += u" \\fI"_s + roff(option.value_name) + u"\\fR"_s;
        text += term(tag, option.description);
    }
    return text;
}

QString exit_status_section()
{
    QString text = u".SH KOD WYJŚCIA\n"_s;
    // The tag is a macro line, which .TP accepts as well as plain text. The number is the enum
    // value itself, so a renumbered code needs no change here.
    for (const ExitCodeMeaning &each : exit_code_meanings())
        text += term(u".B %1"_s.arg(int(each.code)), each.meaning);
    return text;
}

// Limits such as 15 attempts, 60 s and the range from 1 s to 10 min are written out in the prose,
// not taken from constants, so a change to one of them has to be repeated here. The summary line
// with its field names is likewise a copy.
QString description_section()
{
    return u".SH OPIS\n"_s
        + paragraph(u"Pobiera przez API wyszukiwania produktów sklepu wszystkie jego aktywne "
                    u"towary, strona po stronie na równoległych workerach, i zapisuje je do "
                    u"pliku produkty_pobrane.csv, a strony, których nie udało się pobrać w 15 "
                    u"próbach, do pliku bledy_pobierania.csv, oba w folderze --output-dir. To ten "
                    u"sam przebieg co w oknie programu, bez okna: z crona, timera systemd lub "
                    u"terminala."_s)
        + paragraph(u"Poprzedni eksport zostaje nietknięty, dopóki nowy nie jest cały: nowe pliki "
                    u"powstają w tym samym folderze pod nazwami tymczasowymi i zastępują stare "
                    u"(fsync, potem zmiana nazwy) tylko po kodzie 0 lub 1. Zatrzymanie, błąd "
                    u"zapisu, --max-time i awaria zostawiają stare pliki bajt w bajt; pliki "
                    u"częściowe i ich stan zostają obok, a --resume kończy pobieranie od miejsca "
                    u"zatrzymania. W folderze biegnie naraz tylko jedno pobieranie: drugie kończy "
                    u"się od razu kodem 75."_s)
        + paragraph(u"Klucz API nigdy nie jest opcją: pochodzi z pierwszego wiersza pliku "
                    u"--key-file, ze zmiennej VELMORA_API_KEY albo, gdy wejście jest terminalem, "
                    u"z pytania bez echa."_s)
        + paragraph(u"Wiersze przebiegu idą na standardowe wyjście; ostrzeżenia i błędy także na "
                    u"standardowe wyjście błędów, z przyczyną błędu połączenia (odmowa, nieznana "
                    u"nazwa, certyfikat, cisza serwera, status HTTP). Ostatni wiersz każdego "
                    u"przebiegu to podsumowanie o stałych polach: \"velmora-export summary "
                    u"date=... domain=... mode=... pages_total=... pages_written=... "
                    u"pages_failed=... products=... duration_s=... concurrency=... refused=... "
                    u"exit=...\" (date to początek przebiegu, liczby stron i towarów dotyczą "
                    u"całego eksportu), po zatrzymaniu z polem resume= z poleceniem, które je "
                    u"dokończy."_s)
        + paragraph(u"Sklep, który odmawia zapytań ponad swój limit (429 albo 503 z Retry-After), "
                    u"nie kosztuje żadnej strony: --workers to najwięcej zapytań naraz, a po "
                    u"odmowie program zmniejsza ich liczbę do tylu, ile sklep jeszcze obsługiwał, "
                    u"i zwiększa ją o jedno po każdej rundzie odpowiedzi bez odmowy. Odrzucona "
                    u"strona wraca do kolejki i idzie znów, gdy jest miejsce, po czasie z "
                    u"Retry-After (od 1 s do 10 min), jeśli sklep go podał. Dopiero odmowa "
                    u"jedynego zapytania w toku wstrzymuje pytania na 60 s (albo Retry-After) i "
                    u"od tej chwili każda taka odmowa liczy się jako jedna z 15 prób strony. "
                    u"Wiersz stanu i podsumowanie podają concurrency= (najwięcej zapytań naraz, "
                    u"które sklep przyjął bez odmowy; to dobra wartość --workers na następną noc) "
                    u"i refused= (liczbę odmów)."_s);
}

// The key variable is spelled out here and again in the code that reads it; the two have to be
// renamed together.
QString environment_section()
{
    return u".SH ŚRODOWISKO\n"_s
        + term(u".B VELMORA_API_KEY"_s, u"Klucz API, gdy nie podano --key-file."_s)
        + term(u".B NO_COLOR"_s, u"Ustawiona: wiersze bez kolorów także na terminalu."_s)
        + term(u".B JOURNAL_STREAM"_s,
               u"Ustawia ją systemd; gdy wskazuje standardowe wyjście błędów lub wyjście, "
               u"wiersze mają przedrostki priorytetu <3>, <4> i <6> dla dziennika."_s)
        + term(u".B SSL_CERT_FILE"_s, u"Plik zaufanych certyfikatów zamiast systemowego."_s);
}

// In a tag with two names, .I starts in italics, \fR sets the comma in roman and \fI returns to
// italics for the second name. A name with a leading dot follows .I on its line, so the dot is not
// taken for a request.
QString files_section()
{
    return u".SH PLIKI\n"_s
        + term(u".I produkty_pobrane.csv\\fR, \\fIbledy_pobierania.csv"_s,
               u"Eksport: towary i strony z błędami."_s)
        + term(u".I .produkty_pobrane.csv.partial\\fR, \\fI.bledy_pobierania.csv.partial"_s,
               u"Pliki przebiegu w toku lub zatrzymanego, do --resume."_s)
        + term(u".I .velmora-export.state"_s,
               u"Stan ostatniego przebiegu: które strony są zapisane, rozmiary plików, domena; "
               u"--retry-failed i --resume sprawdzają nim, czy pliki są te, które zostawił."_s)
        + term(u".I .velmora-export.lock"_s,
               u"Blokada folderu (flock) z PID trwającego przebiegu."_s);
}

// The cron job is a single list element joined from several literals, because a crontab entry
// cannot continue on the next line. It saves $? in s right after the export, runs --retry-failed
// only when s is 1, and exits with the last s. $A stays unquoted so that the shell splits it into
// separate options. In the key example, install creates the file with mode 600 before the editor
// puts the key in it.
QString examples_section()
{
    return u".SH PRZYKŁADY\n"_s
        + paragraph(u"Z crona: najpierw folder klucza i klucz czytelny tylko dla właściciela, "
                    u"oraz folder eksportu:"_s)
        + example({ u"mkdir -p ~/.config/velmora ~/eksport"_s,
                    u"install -m 600 /dev/null ~/.config/velmora/klucz"_s,
                    u"editor ~/.config/velmora/klucz"_s })
        + paragraph(u"Potem wiersz w crontab -e. Wiersze przebiegu idą do dziennika w pliku, "
                    u"ostrzeżenia i błędy zostają na stderr, więc cron wysyła je pocztą; po kodzie "
                    u"1 jedno ponowienie stron z błędami; kodem wiersza jest kod eksportu:"_s)
        + example({ u"30 2 * * * E=/usr/bin/velmora-export; A=\"--domain sklep.example.com "
                    u"--key-file $HOME/.config/velmora/klucz --output-dir $HOME/eksport\"; $E $A "
                    u">>$HOME/eksport/eksport.log; s=$?; if [ $s -eq 1 ]; then $E --retry-failed "
                    u"$A >>$HOME/eksport/eksport.log; s=$?; fi; exit $s"_s })
        + paragraph(u"Po zatrzymaniu (kod 124, 129, 130, 143) albo błędzie zapisu (4) pobieranie "
                    u"kończy to samo polecenie z --resume, które podaje też pole resume= "
                    u"podsumowania:"_s)
        + example({ u"velmora-export --resume --domain sklep.example.com --key-file "
                    u"~/.config/velmora/klucz --output-dir ~/eksport"_s })
        + paragraph(u"Z timera systemd: przykładowe pliki velmora-export.service i "
                    u"velmora-export.timer (w pakiecie w /usr/share/doc/velmora-export/examples) "
                    u"skopiowane do /etc/systemd/system. Usługa bierze klucz przez LoadCredential= "
                    u"z /etc/velmora/api-key (właściciel root, tryb 0600), kończy noc po "
                    u"--max-time 3h, ma TimeoutStartSec=4h i ponawia się (Restart=on-failure) "
                    u"tylko po kodzie 3; nakładanie się przebiegów wyklucza blokada folderu, bez "
                    u"flock(1):"_s)
        + example({ u"systemctl daemon-reload"_s, u"systemctl enable --now velmora-export.timer"_s,
                    u"journalctl -u velmora-export -g 'velmora-export summary'"_s })
        + paragraph(u"Przerwaną noc usługi kończy velmora-export-resume.service z tego samego "
                    u"folderu: ta sama usługa z --resume, ten sam użytkownik, folder, klucz i "
                    u"domena, uruchamiana ręcznie (pole resume= podaje ścieżkę klucza wewnątrz "
                    u"usługi):"_s)
        + example({ u"systemctl start velmora-export-resume.service"_s });
}

} // namespace

// The coding line must stay at the top, where man looks for the encoding of the page. The strings
// here are roff already, so their hyphens are escaped by hand and only the version goes through
// roff(): 1.2-3 becomes 1.2\-3. The NAZWA entry keeps the form name \- description on one line,
// from which the whatis index is built.
QString man_page(const QString &version)
{
    return u".\\\" -*- coding: UTF-8 -*-\n"_s
        + u".TH VELMORA-EXPORT 1 \"\" \"velmora-export %1\" \"Polecenia użytkownika\"\n"_s.arg(
            roff(version))
        + u".SH NAZWA\nvelmora-export \\- pobiera aktywne towary sklepu do plików CSV, bez okna\n"_s
        + u".SH SKŁADNIA\n"_s
        + u".B velmora-export\n\\fB\\-\\-domain\\fR \\fIDOMENA\\fR [\\fIOPCJE\\fR]\n.br\n"_s
        + u".B velmora-export \\-\\-resume\n\\fB\\-\\-domain\\fR \\fIDOMENA\\fR [\\fIOPCJE\\fR]\n"
          u".br\n"_s
        + u".B velmora-export \\-\\-retry\\-failed\n\\fB\\-\\-domain\\fR \\fIDOMENA\\fR "
          u"[\\fIOPCJE\\fR]\n"_s
        + description_section() + options_section() + exit_status_section() + environment_section()
        + files_section() + examples_section()
        + u".SH ZOBACZ TAKŻE\n.BR crontab (5),\n.BR systemd.service (5),\n.BR systemd.timer (5),\n"
          u".BR systemd.exec (5),\n.BR flock (2)\n"_s;
}
