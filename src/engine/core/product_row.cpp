/*
 * Builds the column names in record order: the ID, then three per language, 25 for eight
 * languages.
 */
#include "product_row.h"

using namespace Qt::StringLiterals;

QStringList product_column_names()
{
    QStringList names { u"ID towaru"_s };
    for (const QString &lang : LANGUAGES) {
        names << u"Nazwa (%1)"_s.arg(lang) << u"Opis krótki (%1)"_s.arg(lang)
              << u"Opis długi (%1)"_s.arg(lang);
    }
    return names;
}
