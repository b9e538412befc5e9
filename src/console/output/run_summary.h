#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

// What the closing line of every run says, whatever its end.
struct RunSummary
{
    QDateTime started;
    QString domain;
    // "run", "resume" or "retry-failed".
    QString mode;
    // The export as a whole as far as it stands.
    qint64 pages_total = 0;
    qint64 pages_written = 0;
    qint64 pages_failed = 0;
    qint64 products = 0;
    std::chrono::milliseconds duration { 0 };
    // The requests the run let be in flight at once when it ended, which the shop took, and
    // the answers that refused a request for load.
    qint64 concurrency = 0;
    qint64 refused = 0;
    int exit_code = 0;
    // Whether tonight's files became the export, or the previous one stays.
    bool export_replaced = false;
    // After a stop: the command line that goes on from there.
    QString resume {};
};

// One line of fixed key=value fields that a monitor can grep, starting with
// "velmora-export summary"; a value with a blank or a quote in it is quoted, with \ before
// a quote or a backslash inside.
QString summary_line(const RunSummary &summary);

// Arguments for a shell: each quoted in '...' where it holds anything but letters, digits and
// -_./:=@,+.
QString shell_command(const QStringList &arguments);
