/*
 * Performs the file operations of an export relative to one open folder descriptor. open must
 * succeed first, since the other operations use that descriptor. Reads, syncs and truncation go
 * through open_regular, new files through create_afresh, and the larger operations, copying and
 * replacing, are built from these two. Names are encoded at each system call, and failures become
 * text that cannot words with the full path.
 */
#include "export_folder.h"

#include "write_all.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// A FIFO opened without O_NONBLOCK waits for a writer or a reader for ever, a signal aside;
// the flag is only wanted for the open itself.
bool clear_nonblocking(int fd)
{
    // The current flags are read first so that only O_NONBLOCK is dropped and the others stay set.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

// The path is made absolute here, once, so a later change of the working directory does not alter
// which folder is meant.
ExportFolder::ExportFolder(const QString &path)
    : m_path(QDir(path.isEmpty() ? QDir::currentPath() : path).absolutePath())
{ }

std::optional<QString> ExportFolder::open()
{
    const auto cannot_use = [this](const QString &why) {
        return u"nie można użyć folderu %1: %2"_s.arg(m_path, why);
    };
    m_fd = UniqueFd(::open(encoded(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // O_DIRECTORY makes open fail with ENOTDIR for anything that is not a folder, which gets a
    // plainer message than the system's.
    if (!m_fd.valid())
        return cannot_use(errno == ENOTDIR ? u"to nie jest folder"_s : qt_error_string(errno));
    // The files are made in it, under temporary names, and renamed there.
    if (::faccessat(m_fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return cannot_use(qt_error_string(errno));
    return std::nullopt;
}

QString ExportFolder::file_path(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

std::optional<QString> ExportFolder::check_still_at_path() const
{
    struct stat opened
    {
    };
    struct stat named
    {
    };
    // A removed folder stays usable through its descriptor, but its link count is zero, which
    // tells removal from a move.
    if (::fstat(m_fd.get(), &opened) != 0 || opened.st_nlink == 0)
        return u"folder %1 usunięto w trakcie pobierania"_s.arg(m_path);
    // The path is looked up afresh and must lead to the same device and inode as the descriptor. A
    // different folder made under the old name therefore counts as a replacement.
    if (::stat(encoded(m_path).constData(), &named) != 0 || named.st_dev != opened.st_dev
        || named.st_ino != opened.st_ino)
        return u"folder %1 przeniesiono lub zastąpiono innym w trakcie pobierania"_s.arg(m_path);
    return std::nullopt;
}

std::optional<QString> ExportFolder::sync() const
{
    if (::fsync(m_fd.get()) != 0)
        return u"nie można utrwalić zmian w folderze %1: %2"_s.arg(m_path, qt_error_string(errno));
    return std::nullopt;
}

UniqueFd ExportFolder::create_afresh(const QString &name, int access, QString *error) const
{
    // ENOENT is the usual case of nothing to remove. With flags 0 unlinkat does not remove a
    // folder, so a folder at the name ends here with an error.
    if (::unlinkat(m_fd.get(), encoded(name).constData(), 0) != 0 && errno != ENOENT) {
        *error = cannot(u"usunąć"_s, name, qt_error_string(errno));
        return {};
    }
    // O_EXCL: a name taken again meanwhile, by a link as well, is refused rather than used.
    UniqueFd fd(::openat(m_fd.get(), encoded(name).constData(),
                         access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.valid() || !clear_nonblocking(fd.get())) {
        *error = cannot(u"utworzyć"_s, name, qt_error_string(errno));
        return {};
    }
    return fd;
}

UniqueFd ExportFolder::open_regular(const QString &name, int access, QString *error) const
{
    // O_NOFOLLOW makes a link at the name fail with ELOOP, and O_NONBLOCK keeps a FIFO from
    // holding up the run before its kind is known.
    UniqueFd fd(::openat(m_fd.get(), encoded(name).constData(),
                         access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // A link (ELOOP), a FIFO without a reader or a socket (ENXIO): say what the name is.
        const int reason = errno;
        struct stat status
        {
        };
        std::optional<QString> kind;
        if (::fstatat(m_fd.get(), encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            kind = special_file_kind(status.st_mode);
        *error = cannot(u"otworzyć"_s, name, kind.value_or(qt_error_string(reason)));
        return {};
    }
    struct stat status
    {
    };
    // The status comes from the descriptor, so the kind checked is that of the file actually
    // opened, even if the name has been given to another since.
    if (::fstat(fd.get(), &status) != 0 || !clear_nonblocking(fd.get())) {
        *error = cannot(u"otworzyć"_s, name, qt_error_string(errno));
        return {};
    }
    if (auto kind = special_file_kind(status.st_mode)) {
        *error = cannot(u"otworzyć"_s, name, *kind);
        return {};
    }
    return fd;
}

std::optional<qint64> ExportFolder::regular_file_size(const QString &name, QString *error) const
{
    struct stat status
    {
    };
    if (::fstatat(m_fd.get(), encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing file leaves the error text untouched, so callers must pass an empty string to
        // tell "missing" from "failed".
        if (errno != ENOENT)
            *error = cannot(u"sprawdzić"_s, name, qt_error_string(errno));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = u"plik %1 nie jest zwykłym plikiem"_s.arg(file_path(name));
        return std::nullopt;
    }
    return qint64(status.st_size);
}

std::optional<QByteArray> ExportFolder::read_range(const QString &name, qint64 offset,
                                                   qint64 length, QString *error) const
{
    const UniqueFd fd = open_regular(name, O_RDONLY, error);
    if (!fd.valid())
        return std::nullopt;
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        // pread may return less than asked, so the loop goes on from where it stopped: for offset
        // 100 and length 50, a first read of 20 bytes is followed by one of 30 at offset 120.
        const ssize_t n
            = ::pread(fd.get(), bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = cannot(u"odczytać"_s, name, qt_error_string(errno));
            return std::nullopt;
        }
        // Zero means the end of the file. The buffer was not initialised, so the truncation below
        // must cut off what was never filled.
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

std::optional<QByteArray> ExportFolder::read_small_file(const QString &name, qint64 limit,
                                                        QString *error) const
{
    const std::optional<qint64> size = regular_file_size(name, error);
    if (!size)
        return std::nullopt;
    if (*size > limit) {
        *error = u"plik %1 jest większy niż %2 bajtów"_s.arg(file_path(name)).arg(limit);
        return std::nullopt;
    }
    // The read is bounded by the size just checked, so a file that grows meanwhile cannot push the
    // result past the limit.
    return read_range(name, 0, *size, error);
}

std::optional<QString> ExportFolder::truncate_file(const QString &name, qint64 size) const
{
    QString error;
    const UniqueFd fd = open_regular(name, O_WRONLY, &error);
    if (!fd.valid())
        return error;
    // A size beyond the current end would extend the file with zero bytes, so a caller that means
    // to shorten must pass no more than the present size.
    if (::ftruncate(fd.get(), off_t(size)) != 0)
        return cannot(u"obciąć"_s, name, qt_error_string(errno));
    return std::nullopt;
}

void ExportFolder::start_writeback(const QString &name) const
{
    QString error;
    const UniqueFd fd = open_regular(name, O_RDONLY, &error);
    // Offset 0 with length 0 covers the file from its start to its end. This makes nothing durable
    // by itself; sync_file is still needed.
    if (fd.valid())
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::optional<QString> ExportFolder::sync_file(const QString &name) const
{
    QString error;
    const UniqueFd fd = open_regular(name, O_RDONLY, &error);
    if (!fd.valid())
        return error;
    // fsync works on the file and not on the descriptor, so a read-only one also flushes data
    // written through another.
    if (::fsync(fd.get()) != 0)
        return cannot(u"utrwalić"_s, name, qt_error_string(errno));
    return std::nullopt;
}

std::optional<QString> ExportFolder::rename_file(const QString &from, const QString &to) const
{
    // Both names are relative to the same descriptor, so the rename stays within the folder and
    // replaces an existing target in one step.
    if (::renameat(m_fd.get(), encoded(from).constData(), m_fd.get(), encoded(to).constData()) != 0)
        return u"nie można przemianować pliku %1 na %2: %3"_s.arg(file_path(from), to,
                                                                  qt_error_string(errno));
    return std::nullopt;
}

std::optional<QString> ExportFolder::remove_file(const QString &name) const
{
    if (::unlinkat(m_fd.get(), encoded(name).constData(), 0) != 0 && errno != ENOENT)
        return cannot(u"usunąć"_s, name, qt_error_string(errno));
    return std::nullopt;
}

std::optional<QString> ExportFolder::copy_file(const QString &from, const QString &to) const
{
    QString error;
    const UniqueFd source = open_regular(from, O_RDONLY, &error);
    if (!source.valid())
        return error;
    // The source is opened first, so when it is missing or not a regular file, whatever has the
    // target name is left alone.
    const UniqueFd target = create_afresh(to, O_WRONLY, &error);
    if (!target.valid())
        return error;
    // With a null offset sendfile advances the source's own position, so each call continues after
    // the last. One call asks for at most 1 GiB: a file of 2.5 GiB takes at least three calls and
    // a last one that returns 0.
    for (;;) {
        // The kernel copies without the bytes passing through this process.
        const ssize_t n = ::sendfile(target.get(), source.get(), nullptr, 1 << 30);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return cannot(u"zapisać"_s, to, qt_error_string(errno));
        if (n == 0)
            return std::nullopt;
    }
}

std::optional<QString> ExportFolder::replace_file(const QString &name, const QByteArray &contents,
                                                  Durability durability) const
{
    // The copy lies in the same folder, as the rename requires: "a.json" is written as
    // "a.json.new".
    const QString temporary = name + u".new"_s;
    {
        QString error;
        const UniqueFd fd = create_afresh(temporary, O_WRONLY, &error);
        if (!fd.valid())
            return error;
        // A positive result is an errno value; any other nonzero result has none and is reported
        // as EIO.
        if (const int failure = write_all(fd.get(), contents)) {
            // A full disk gets back what the half-written copy took.
            (void)remove_file(temporary);
            return cannot(u"zapisać"_s, temporary, qt_error_string(failure > 0 ? failure : EIO));
        }
        // The contents must reach the disk before the rename does, or a power loss could leave the
        // name on a file whose data was never written.
        if (durability == Durability::PowerLoss && ::fsync(fd.get()) != 0)
            return cannot(u"utrwalić"_s, temporary, qt_error_string(errno));
    }
    if (auto error = rename_file(temporary, name))
        return error;
    // The rename is a change to the folder, so only syncing the folder makes it last through a
    // power loss.
    return durability == Durability::PowerLoss ? sync() : std::nullopt;
}

QString ExportFolder::cannot(const QString &what, const QString &name, const QString &reason) const
{
    // The first argument is an infinitive such as "usunąć", set into the sentence. Passing all
    // three to one arg call fills them in a single pass, so a "%1" within a file name is not taken
    // for a placeholder.
    return u"nie można %1 pliku %2: %3"_s.arg(what, file_path(name), reason);
}
