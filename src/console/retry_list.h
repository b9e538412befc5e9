#pragma once

#include <QList>
#include <QString>

// The pages a --retry-failed run asks for again, read from what the last run left in
// `output_dir` (empty: the working directory). Nothing is written here: a refused folder stays
// exactly as it was.
struct RetryList
{
    QList<qint64> pages;
    // Empty when both files can be used.
    QString error;
};

RetryList read_retry_list(const QString &output_dir);
