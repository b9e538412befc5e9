#pragma once

#include <QList>
#include <QString>

struct ExportTargets;

// The pages a --retry-failed run asks for again, read from what the last run left in the
// export's files. Nothing is written here: a refused folder stays exactly as it was.
struct RetryList
{
    QList<qint64> pages;
    // Empty when both files can be used.
    QString error;
};

RetryList read_retry_list(const ExportTargets &targets);
