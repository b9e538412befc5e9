// Writes a manual page at build time: `make_man_page pl|en VERSION TEMPLATE OUTPUT`. Refuses
// while a row of the program's tables has no text in the page's language, so that a new
// option or exit code cannot ship undocumented.
#include "man_page.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

std::optional<PageLanguage> language_named(const char *name)
{
    if (std::strcmp(name, "pl") == 0)
        return PageLanguage::Polish;
    if (std::strcmp(name, "en") == 0)
        return PageLanguage::English;
    return std::nullopt;
}

int fail(const QString &what)
{
    std::fprintf(stderr, "make_man_page: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<PageLanguage> language = argc == 5 ? language_named(argv[1]) : std::nullopt;
    if (!language) {
        std::fputs("usage: make_man_page pl|en VERSION TEMPLATE OUTPUT\n", stderr);
        return 2;
    }
    const QStringList missing = rows_without_text(*language);
    if (!missing.isEmpty())
        return fail(QStringLiteral("no %1 text in src/console for: %2")
                        .arg(QString::fromLatin1(argv[1]), missing.join(QStringLiteral(", "))));
    QFile input(QString::fromLocal8Bit(argv[3]));
    if (!input.open(QIODevice::ReadOnly))
        return fail(input.fileName() + QStringLiteral(": ") + input.errorString());
    const QByteArray page
        = man_page(QString::fromUtf8(input.readAll()), QString::fromLocal8Bit(argv[2]), *language)
              .toUtf8();
    QFile output(QString::fromLocal8Bit(argv[4]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || output.write(page) != page.size() || !output.flush())
        return fail(output.fileName() + QStringLiteral(": ") + output.errorString());
    return 0;
}
