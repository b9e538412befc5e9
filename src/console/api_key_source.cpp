#include "api_key_source.h"

#include <QFile>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {

const QString KEY_VARIABLE = u"VELMORA_API_KEY"_s;

ApiKey from_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { {}, u"Nie można odczytać pliku klucza %1: %2"_s.arg(path, file.errorString()) };
    const QString key = QString::fromUtf8(file.readLine()).trimmed();
    if (key.isEmpty())
        return { {}, u"Pierwszy wiersz pliku klucza %1 jest pusty."_s.arg(path) };
    return { key, {} };
}

} // namespace

ApiKey find_api_key(const QString &key_file, const QProcessEnvironment &environment,
                    const KeyPrompt &prompt)
{
    // A named file is final: if it cannot be read or its first line is blank, its error is
    // returned and neither the variable nor the prompt is tried.
    if (!key_file.isEmpty())
        return from_file(key_file);
    const QString from_environment = environment.value(KEY_VARIABLE).trimmed();
    // A variable that is unset or holds only blanks falls through to the prompt.
    if (!from_environment.isEmpty())
        return { from_environment, {} };
    if (!prompt)
        return { {},
                 u"Brak klucza API: ustaw zmienną %1 lub podaj --key-file PLIK (wejście nie "
                 u"jest terminalem, więc nie mogę o niego zapytać)."_s.arg(KEY_VARIABLE) };
    const std::optional<QString> typed = prompt();
    if (!typed || typed->trimmed().isEmpty())
        return { {}, u"Nie podano klucza API."_s };
    return { typed->trimmed(), {} };
}
