#include "exit_codes.h"

using namespace Qt::StringLiterals;

QString exit_code_table()
{
    return u"Kody wyjścia:\n"
           u"  0    wszystkie strony zapisane\n"
           u"  1    koniec, ale część stron jest w pliku bledy_pobierania.csv\n"
           u"  2    błąd wywołania (opcje, brak klucza API)\n"
           u"  3    błąd połączenia: sklep nie odpowiedział na próbę liczby stron\n"
           u"  4    błąd zapisu pliku\n"
           u"  5    --retry-failed: brak pliku błędów, plik uszkodzony lub plik towarów\n"
           u"       nie zaczyna się naszym nagłówkiem (nic nie zostało zmienione)\n"
           u"  130  przerwano sygnałem SIGINT (Ctrl+C)\n"
           u"  143  przerwano sygnałem SIGTERM\n"_s;
}
