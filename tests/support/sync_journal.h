#pragma once

#include <QList>
#include <QString>

// The fsyncs and renames this process makes while a journal is kept, in the order they were
// made, every path absolute with its links resolved. It sees what the kernel is asked for,
// not what the code meant: a test tells from it whether a file was made durable before its
// rename put it where the last good one stood, and the folder after. The calls are caught in
// sync_journal.cpp, which a test program takes among its sources; one journal at a time.
class SyncJournal
{
public:
    struct Step
    {
        enum class Kind { Sync, Rename };
        Kind kind;
        QString path;
        // Where a rename put the file; empty for a sync.
        QString renamed_to;
    };

    SyncJournal();
    ~SyncJournal();
    SyncJournal(const SyncJournal &) = delete;
    SyncJournal &operator=(const SyncJournal &) = delete;

    QList<Step> steps() const;

    // Empty when `name` in `folder` was last put in place by a rename of a file synced before
    // it, and the folder was synced after it; else what was missing, in words for a failure.
    QString why_not_durable(const QString &folder, const QString &name) const;
};
