/*
 * Tells open descriptors apart by the device and inode that fstat() reports.
 */
#include "journal_stream.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

bool is_journal_stream(int fd, const QProcessEnvironment &environment)
{
    // An unset variable splits into one empty part and fails the size check; "8:1234" gives device
    // 8 and inode 1234.
    const QStringList parts = environment.value(u"JOURNAL_STREAM"_s).split(u':');
    if (parts.size() != 2)
        return false;
    bool device_ok = false;
    bool inode_ok = false;
    const qulonglong device = parts[0].toULongLong(&device_ok);
    const qulonglong inode = parts[1].toULongLong(&inode_ok);
    struct stat status
    {
    };
    return device_ok && inode_ok && ::fstat(fd, &status) == 0 && status.st_dev == device
        && status.st_ino == inode;
}

bool same_stream(int first_fd, int second_fd)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    // A descriptor that fstat() rejects, such as a closed one, matches nothing, not even itself.
    return ::fstat(first_fd, &first) == 0 && ::fstat(second_fd, &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
