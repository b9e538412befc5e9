#pragma once

#include "cell_value.h"

#include <QList>
#include <QString>

#include <optional>

// What a run downloads: from the probe's answer, or a list of pages to retry.
struct PagePlan
{
    enum class Kind {
        ConnectionError, // -1 in any numeric form: the probe failed
        NoProducts, // 0 in any numeric form, or the member was absent
        Pages, // a whole number: pages 0..pages-1, none when it is below -1
        Unusable, // anything else: the writing phase fails with `failure`
    };

    Kind kind = Kind::Unusable;
    qint64 pages = 0;
    // The value as received, for the "Znaleziono" line: its JSON text.
    QString text {};
    QString failure {};
    // Set: exactly these pages, whatever `pages` says (a retry of the failed ones).
    std::optional<QList<qint64>> listed_pages {};
};

PagePlan plan_pages(const CellValue &value);
