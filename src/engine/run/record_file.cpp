#include "record_file.h"

#include "write_all.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// By default a write past the file-size limit kills the process; ignored, it fails with EFBIG
// and the run reports it like a full disk.
void let_file_size_limit_fail_writes()
{
    static const bool ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    Q_UNUSED(ignored);
}

QString system_reason(int error)
{
    return qt_error_string(error);
}

std::optional<QString> special_file_kind(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISFIFO(mode))
        return u"to kolejka FIFO, a nie zwykły plik"_s;
    if (S_ISSOCK(mode))
        return u"to gniazdo, a nie zwykły plik"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"to urządzenie, a nie zwykły plik"_s;
    return u"to nie jest zwykły plik"_s;
}

} // namespace

RecordFile::RecordFile(QString path)
    : m_path(std::move(path))
{ }

RecordFile::~RecordFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<QString> RecordFile::open_new()
{
    return open_with(O_CREAT | O_TRUNC);
}

std::optional<QString> RecordFile::open_to_append()
{
    return open_with(0);
}

std::optional<QString> RecordFile::open_with(int flags)
{
    let_file_size_limit_fail_writes();
    const QByteArray name = QFile::encodeName(m_path);
    // Looked at before opening, which could block on a FIFO; a symlink is followed, since a user
    // may point the file elsewhere on purpose.
    struct stat status
    {
    };
    if (::stat(name.constData(), &status) == 0) {
        if (auto kind = special_file_kind(status.st_mode))
            return cannot(u"otworzyć"_s, *kind);
    }
    // O_NONBLOCK in case a FIFO takes the name meanwhile; O_APPEND so that a write goes to the
    // end even after the file was cut back.
    m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | flags, 0666);
    if (m_fd < 0)
        return cannot(u"otworzyć"_s, system_reason(errno));
    if (::fstat(m_fd, &status) != 0)
        return cannot(u"otworzyć"_s, system_reason(errno));
    if (auto kind = special_file_kind(status.st_mode))
        return cannot(u"otworzyć"_s, *kind);
    m_whole_size = status.st_size;
    return std::nullopt;
}

std::optional<QString> RecordFile::append(QByteArrayView records)
{
    if (const int error = write_all(m_fd, records)) {
        // A write cut short leaves part of a record; what the system said goes first.
        const QString reason = error > 0 ? system_reason(error) : u"system nie przyjął danych"_s;
        if (::ftruncate(m_fd, m_whole_size) != 0)
            return cannot(u"zapisać"_s,
                          u"%1; nie udało się też obciąć pliku do ostatniej całej strony: %2"_s.arg(
                              reason, system_reason(errno)));
        return cannot(u"zapisać"_s, reason);
    }
    m_whole_size += records.size();
    return std::nullopt;
}

std::optional<QString> RecordFile::close()
{
    if (m_fd < 0)
        return std::nullopt;
    const int result = ::close(std::exchange(m_fd, -1));
    if (result != 0 && errno != EINTR)
        return cannot(u"zamknąć"_s, system_reason(errno));
    return std::nullopt;
}

QString RecordFile::cannot(const QString &what, const QString &reason) const
{
    return u"nie można %1 pliku %2: %3"_s.arg(what, m_path, reason);
}
