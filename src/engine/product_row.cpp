/*
 * Builds the product file's column names, 1 + 3 * 8 = 25 of them, in the order product_row fills
 * its cells.
 */
#include "product_row.h"

QStringList product_column_names()
{
    QStringList names { QStringLiteral("ID towaru") };
    for (const QString &lang : LANGUAGES) {
        names << QStringLiteral("Nazwa (%1)").arg(lang)
              << QStringLiteral("Opis krótki (%1)").arg(lang)
              << QStringLiteral("Opis długi (%1)").arg(lang);
    }
    return names;
}
