#pragma once

#include "page_memory.h"

#include <QByteArray>
#include <QString>

// How one page fetch ended.
struct PageResult
{
    bool success = false;
    // The page's products as finished records of the product file, in the answer's order,
    // holding their part of the run's memory until written; empty on failure.
    PageBuffer processed_rows {};
    QString log_msg {};
    // The run was stopped before the page ended: it neither succeeded nor failed.
    bool interrupted = false;
    // Records in processed_rows; a record may span lines, so they cannot be counted there.
    qsizetype product_count = 0;
};
