#pragma once

#include "unique_fd.h"

#include <QString>

class ExportFolder;

// One run per folder: an exclusive flock(2) on a lock file in the folder, held until the
// process ends, whatever way it ends, since the kernel lets go of it then. The lock file holds
// the running process's PID for the one that is refused. It stays in the folder: removing it
// would let a third run lock a new file while the second still holds the old one.
class FolderLock
{
public:
    enum class Result {
        Taken,
        Busy,
        Failed,
    };

    Result take(const ExportFolder &folder);
    // Busy: names the folder and the running process if known; Failed: the reason.
    const QString &message() const { return m_message; }

private:
    UniqueFd m_fd;
    QString m_message;
};

inline const QString LOCK_FILENAME = QStringLiteral(".velmora-export.lock");
