#pragma once

#include "cell_value.h"

#include <QString>

// What the probe's answer means for a run.
struct PageCount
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
    QString text;
    QString failure;
};

PageCount interpret_page_count(const CellValue &value);
