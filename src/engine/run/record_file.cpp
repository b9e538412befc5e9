#include "record_file.h"

#include "export_folder.h"
#include "write_all.h"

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

// O_APPEND so that a write goes to the end even after the file was cut back.
constexpr int RECORD_ACCESS = O_WRONLY | O_APPEND;

} // namespace

RecordFile::RecordFile(const ExportFolder &folder, QString name)
    : m_folder(folder)
    , m_name(std::move(name))
{ }

std::optional<QString> RecordFile::open_new()
{
    QString error;
    UniqueFd fd = m_folder.create_afresh(m_name, RECORD_ACCESS, &error);
    return opened(std::move(fd), error);
}

std::optional<QString> RecordFile::open_to_append()
{
    QString error;
    UniqueFd fd = m_folder.open_regular(m_name, RECORD_ACCESS, &error);
    return opened(std::move(fd), error);
}

std::optional<QString> RecordFile::opened(UniqueFd fd, const QString &error)
{
    let_file_size_limit_fail_writes();
    if (!fd.valid())
        return error;
    struct stat status
    {
    };
    if (::fstat(fd.get(), &status) != 0)
        return cannot(u"otworzyć"_s, system_reason(errno));
    m_fd = std::move(fd);
    m_whole_size = status.st_size;
    return std::nullopt;
}

std::optional<QString> RecordFile::append(QByteArrayView records)
{
    if (const int error = write_all(m_fd.get(), records)) {
        // A write cut short leaves part of a record; what the system said goes first.
        const QString reason = error > 0 ? system_reason(error) : u"system nie przyjął danych"_s;
        if (::ftruncate(m_fd.get(), m_whole_size) != 0)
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
    if (!m_fd.valid())
        return std::nullopt;
    const int result = ::close(m_fd.release());
    if (result != 0 && errno != EINTR)
        return cannot(u"zamknąć"_s, system_reason(errno));
    return std::nullopt;
}

QString RecordFile::path() const
{
    return m_folder.file_path(m_name);
}

QString RecordFile::cannot(const QString &what, const QString &reason) const
{
    return u"nie można %1 pliku %2: %3"_s.arg(what, path(), reason);
}
