/*
 * Opens the export folder once and answers later questions through that descriptor, so they
 * concern the folder the run began with even if its path now leads elsewhere. open() must succeed
 * before the descriptor is used.
 */
#include "output_folder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

OutputFolder::OutputFolder(const QString &path)
    : m_path(path.isEmpty() ? QDir::currentPath() : path)
{ }

std::optional<QString> OutputFolder::open()
{
    const QByteArray name = QFile::encodeName(m_path);
    const auto cannot = [this](const QString &why) {
        return u"nie można użyć folderu %1: %2"_s.arg(m_path, why);
    };
    m_fd = UniqueFd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // O_DIRECTORY makes a plain file fail with ENOTDIR. errno is read at once, before another call
    // can change it.
    if (!m_fd.valid())
        return cannot(errno == ENOTDIR ? u"to nie jest folder"_s : qt_error_string(errno));
    // The files are made in it, under temporary names, and renamed there.
    if (::faccessat(m_fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return cannot(qt_error_string(errno));
    return std::nullopt;
}

QString OutputFolder::file_path(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

bool OutputFolder::removed() const
{
    struct stat status
    {
    };
    // A deleted folder stays open but has no links left; a failing fstat counts as removed too.
    return ::fstat(m_fd.get(), &status) != 0 || status.st_nlink == 0;
}

std::optional<QString> OutputFolder::sync() const
{
    if (::fsync(m_fd.get()) != 0)
        return u"nie można utrwalić zmian w folderze %1: %2"_s.arg(m_path, qt_error_string(errno));
    return std::nullopt;
}
