/*
 * Reads, copies, truncates, syncs, renames and replaces files by name against the folder's open
 * descriptor. The functions that change a file return nullopt for success and a message for
 * failure; those that read return the value and put the message in `*error`. replace_file joins
 * the pieces into one sequence: write a temporary file, sync it if asked to, rename it, sync the
 * folder if asked to. copy_file and truncate_file do not sync, so their result is only sure to
 * outlast a power failure after sync_file.
 */
#include "folder_files.h"

#include "output_folder.h"
#include "unique_fd.h"
#include "write_all.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

QString cannot(const OutputFolder &folder, const QString &what, const QString &name, int error)
{
    return u"nie można %1 pliku %2: %3"_s.arg(what, folder.file_path(name), qt_error_string(error));
}

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// O_NONBLOCK and O_NOFOLLOW: a FIFO or a link put in place of one of our files must neither
// block the run nor send it elsewhere.
UniqueFd open_in(const OutputFolder &folder, const QString &name, int flags)
{
    // With these flags a link as the last part of the name makes the open fail, and a FIFO opened
    // for reading returns at once instead of waiting for a writer. The mode 0666 counts only with
    // O_CREAT and is narrowed by the umask.
    return UniqueFd(::openat(folder.fd(), encoded(name).constData(),
                             flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
}

// Asks the open descriptor, not the name, so the answer holds for the very file that is then read,
// even if the name is given to another file meanwhile.
std::optional<QString> not_regular(const OutputFolder &folder, const QString &name, int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
        return cannot(folder, u"sprawdzić"_s, name, errno);
    if (!S_ISREG(status.st_mode))
        return u"plik %1 nie jest zwykłym plikiem"_s.arg(folder.file_path(name));
    return std::nullopt;
}

} // namespace

std::optional<qint64> regular_file_size(const OutputFolder &folder, const QString &name,
                                        QString *error)
{
    struct stat status
    {
    };
    if (::fstatat(folder.fd(), encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing file leaves `*error` untouched, so a caller who passes in an empty string can
        // tell "not there" from "could not look".
        if (errno != ENOENT)
            *error = cannot(folder, u"sprawdzić"_s, name, errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = u"plik %1 nie jest zwykłym plikiem"_s.arg(folder.file_path(name));
        return std::nullopt;
    }
    return qint64(status.st_size);
}

std::optional<QByteArray> read_range(const OutputFolder &folder, const QString &name, qint64 offset,
                                     qint64 length, QString *error)
{
    const UniqueFd fd = open_in(folder, name, O_RDONLY);
    if (!fd.valid()) {
        *error = cannot(folder, u"odczytać"_s, name, errno);
        return std::nullopt;
    }
    // The buffer starts uninitialized, so the truncate() after the loop is what keeps stray bytes
    // out of the result. Asked for 100 bytes at offset 950 of a 1000-byte file, the first pread()
    // gives 50, the next gives 0, and 50 bytes are returned.
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n
            = ::pread(fd.get(), bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = cannot(folder, u"odczytać"_s, name, errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

std::optional<QByteArray> read_small_file(const OutputFolder &folder, const QString &name,
                                          qint64 limit, QString *error)
{
    const std::optional<qint64> size = regular_file_size(folder, name, error);
    if (!size)
        return std::nullopt;
    // The limit is checked before anything is allocated. The read below asks for the measured
    // size, so a file that grows in between is cut there and cannot exceed the limit.
    if (*size > limit) {
        *error = u"plik %1 jest większy niż %2 bajtów"_s.arg(folder.file_path(name)).arg(limit);
        return std::nullopt;
    }
    return read_range(folder, name, 0, *size, error);
}

RenameTarget rename_target(const OutputFolder &folder, const QString &name)
{
    const QString path = folder.file_path(name);
    const QFileInfo link(path);
    // A link's target is named whole; renameat() takes a relative name within the folder.
    const QString target = link.isSymLink() ? link.canonicalFilePath() : name;
    struct stat status
    {
    };
    // Nothing there yet, or a link that leads nowhere (its canonical path is empty): the plain
    // name is the target, and a rename then creates the file or takes the place of the dead link.
    if (target.isEmpty()
        || ::fstatat(folder.fd(), QFile::encodeName(target).constData(), &status, 0) != 0)
        return { name, {} };
    if (!S_ISREG(status.st_mode))
        return { {}, u"nie można zastąpić pliku %1: to nie jest zwykły plik"_s.arg(path) };
    return { target, {} };
}

std::optional<QString> truncate_file(const OutputFolder &folder, const QString &name, qint64 size)
{
    const UniqueFd fd = open_in(folder, name, O_WRONLY);
    if (!fd.valid() || ::ftruncate(fd.get(), off_t(size)) != 0)
        return cannot(folder, u"obciąć"_s, name, errno);
    return std::nullopt;
}

void start_writeback(const OutputFolder &folder, const QString &name)
{
    const UniqueFd fd = open_in(folder, name, O_RDONLY);
    // Offset 0 with length 0 means from the start to the end of the file. This call gives no
    // promise that the data is on disk, so sync_file is still needed.
    if (fd.valid())
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::optional<QString> sync_file(const OutputFolder &folder, const QString &name)
{
    // A read-only descriptor is enough: fsync() flushes the file's data whichever descriptor it
    // was written through.
    const UniqueFd fd = open_in(folder, name, O_RDONLY);
    if (!fd.valid() || ::fsync(fd.get()) != 0)
        return cannot(folder, u"utrwalić"_s, name, errno);
    return std::nullopt;
}

std::optional<QString> rename_file(const OutputFolder &folder, const QString &from,
                                   const QString &to)
{
    if (::renameat(folder.fd(), encoded(from).constData(), folder.fd(), encoded(to).constData())
        != 0)
        return u"nie można przemianować pliku %1 na %2: %3"_s.arg(folder.file_path(from), to,
                                                                  qt_error_string(errno));
    return std::nullopt;
}

std::optional<QString> remove_file(const OutputFolder &folder, const QString &name)
{
    if (::unlinkat(folder.fd(), encoded(name).constData(), 0) != 0 && errno != ENOENT)
        return cannot(folder, u"usunąć"_s, name, errno);
    return std::nullopt;
}

// `from` and `to` must be different files, since opening the target empties it. A failure midway
// leaves the target partly written.
std::optional<QString> copy_file(const OutputFolder &folder, const QString &from, const QString &to)
{
    const UniqueFd source = open_in(folder, from, O_RDONLY);
    if (!source.valid())
        return cannot(folder, u"odczytać"_s, from, errno);
    if (auto error = not_regular(folder, from, source.get()))
        return error;
    const UniqueFd target = open_in(folder, to, O_WRONLY | O_CREAT | O_TRUNC);
    if (!target.valid())
        return cannot(folder, u"utworzyć"_s, to, errno);
    // Without an offset pointer sendfile() moves the source's own file position, so each round
    // goes on where the last one stopped. One call may copy less than the 1 GiB asked for; only 0
    // means the source has ended.
    for (;;) {
        // The kernel copies without the bytes passing through this process.
        const ssize_t n = ::sendfile(target.get(), source.get(), nullptr, 1 << 30);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return cannot(folder, u"zapisać"_s, to, errno);
        if (n == 0)
            return std::nullopt;
    }
}

std::optional<QString> replace_file(const OutputFolder &folder, const QString &name,
                                    const QByteArray &contents, Durability durability)
{
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // is atomic. O_TRUNC clears what an interrupted earlier call may have left under that name.
    const QString temporary = name + u".new"_s;
    {
        const UniqueFd fd = open_in(folder, temporary, O_WRONLY | O_CREAT | O_TRUNC);
        if (!fd.valid())
            return cannot(folder, u"utworzyć"_s, temporary, errno);
        // Any result but 0 is a failure; a negative one is no errno value, so it is reported as
        // EIO.
        if (const int error = write_all(fd.get(), contents))
            return cannot(folder, u"zapisać"_s, temporary, error > 0 ? error : EIO);
        if (durability == Durability::PowerLoss && ::fsync(fd.get()) != 0)
            return cannot(folder, u"utrwalić"_s, temporary, errno);
    }
    // The order matters for PowerLoss: the contents are synced before the rename, so that the name
    // cannot lead to unwritten data after a crash, and the folder after it, so that the rename
    // itself lasts.
    if (auto error = rename_file(folder, temporary, name))
        return error;
    return durability == Durability::PowerLoss ? folder.sync() : std::nullopt;
}
