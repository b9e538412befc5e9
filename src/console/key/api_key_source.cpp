/*
 * Settles where the API key comes from and hands back either a key or an error text in Polish. A
 * named key file is final: when it cannot be read or its first line is blank, neither the
 * environment nor the prompt is tried. A blank variable counts as unset and falls through to the
 * prompt.
 */
#include "api_key_source.h"

#include "key_file.h"

#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {

const QString KEY_VARIABLE = u"VELMORA_API_KEY"_s;

ApiKey from_file(const QString &path)
{
    const KeyFileContents contents = read_key_file(path);
    if (!contents.error.isEmpty())
        return { {}, contents.error, contents.warning };
    const QString key = contents.first_line.trimmed();
    if (key.isEmpty())
        return { {}, u"Pierwszy wiersz pliku klucza %1 jest pusty."_s.arg(path), contents.warning };
    return { key, {}, contents.warning };
}

} // namespace

ApiKey find_api_key(const QString &key_file, const QProcessEnvironment &environment,
                    const KeyPrompt &prompt)
{
    if (!key_file.isEmpty())
        return from_file(key_file);
    const QString from_environment = environment.value(KEY_VARIABLE).trimmed();
    if (!from_environment.isEmpty())
        return { from_environment, {} };
    // An empty std::function throws when called, so this test must stay ahead of prompt().
    if (!prompt)
        return { {},
                 u"Brak klucza API: ustaw zmienną %1 lub podaj --key-file PLIK (wejście nie "
                 u"jest terminalem, więc nie mogę o niego zapytać)."_s.arg(KEY_VARIABLE) };
    const std::optional<QString> typed = prompt();
    if (!typed || typed->trimmed().isEmpty())
        return { {}, u"Nie podano klucza API."_s };
    return { typed->trimmed(), {} };
}
