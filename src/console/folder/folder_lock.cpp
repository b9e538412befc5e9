#include "folder_lock.h"

#include "export_folder.h"
#include "write_all.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// The PID the holder wrote, or nothing when it has not yet written it.
QString holder_of(int fd)
{
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof(buffer) - 1, 0);
    const QString text = n > 0 ? QString::fromLatin1(buffer, n).trimmed() : QString();
    bool is_number = false;
    text.toLongLong(&is_number);
    return is_number ? text : QString();
}

} // namespace

FolderLock::Result FolderLock::take(const ExportFolder &folder)
{
    const QByteArray name = LOCK_FILENAME.toUtf8();
    // Neither a link nor a FIFO planted at the name is followed or waited on.
    m_fd = UniqueFd(::openat(folder.fd(), name.constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    struct stat status
    {
    };
    if (!m_fd.valid() || ::fstat(m_fd.get(), &status) != 0) {
        m_message = u"nie można utworzyć pliku blokady %1: %2"_s.arg(
            folder.file_path(LOCK_FILENAME), qt_error_string(errno));
        return Result::Failed;
    }
    if (auto kind = special_file_kind(status.st_mode)) {
        m_message = u"nie można utworzyć pliku blokady %1: %2"_s.arg(
            folder.file_path(LOCK_FILENAME), *kind);
        return Result::Failed;
    }
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            m_message = u"nie można zablokować pliku %1: %2"_s.arg(folder.file_path(LOCK_FILENAME),
                                                                   qt_error_string(errno));
            return Result::Failed;
        }
        const QString holder = holder_of(m_fd.get());
        m_message = u"w folderze %1 trwa już inne pobieranie%2; spróbuj później."_s.arg(
            folder.path(), holder.isEmpty() ? QString() : u" (PID %1)"_s.arg(holder));
        return Result::Busy;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Only for the message of a refused run: the lock itself holds without it.
    if (::ftruncate(m_fd.get(), 0) == 0)
        write_all(m_fd.get(), pid);
    return Result::Taken;
}
