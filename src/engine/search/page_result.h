#pragma once

#include "memory_budget.h"

#include <QByteArray>
#include <QString>

// How one page fetch ended.
struct PageResult
{
    bool success = false;
    // The page's products as finished records of the product file, in the answer's order;
    // empty on failure.
    QByteArray processed_rows {};
    QString log_msg {};
    // The run was stopped before the page ended: it neither succeeded nor failed.
    bool interrupted = false;
    // What the records hold of the run's memory budget until they are written.
    MemoryShare share {};
    // Records in processed_rows; a record may span lines, so they cannot be counted there.
    qsizetype product_count = 0;
};
