#pragma once

#include <QMetaType>
#include <QtGlobal>

// One page as it reached its file: for a front end that keeps a record of what a run has
// written, so that a stopped run can be continued where it stopped.
struct StoredPage
{
    qint64 page = 0;
    // In the product file; otherwise its error record is in the error file.
    bool success = false;
    qint64 products = 0;
    // The whole records of each file with this page.
    qint64 product_file_bytes = 0;
    qint64 error_file_bytes = 0;
};

Q_DECLARE_METATYPE(StoredPage)
