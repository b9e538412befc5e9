/*
 * Reads the first line of a key file and reports either that line, perhaps with a warning about
 * the file's mode, or an error. The path is checked with stat before the open and the descriptor
 * again with fstat, then the bytes are read into one bounded buffer up to the first newline.
 * Trimming the line is left to the caller.
 */
#include "key_file.h"

#include "file_kind.h"
#include "unique_fd.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Far beyond any API key, small enough to read at once.
constexpr qsizetype FIRST_LINE_LIMIT = 4096;

QString kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return u"to folder, a nie plik"_s;
    return special_file_kind(mode).value_or(QString());
}

KeyFileContents failed(const QString &path, const QString &why)
{
    return { {}, u"Nie można odczytać pliku klucza %1: %2"_s.arg(path, why), {} };
}

QString readable_by_others(const QString &path, mode_t mode)
{
    // Mode 0640 has the group read bit, so the warning names 0640; 0600 has neither bit and gives
    // none.
    if ((mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    return u"plik klucza %1 mogą czytać także inni (tryb %2); zmień go: chmod 600 %1"_s.arg(
        path, u"0%1"_s.arg(mode & 0777, 3, 8, QLatin1Char('0')));
}

} // namespace

KeyFileContents read_key_file(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status
    {
    };
    // Looked at before opening, which could block on a FIFO; a link to a file is followed.
    if (::stat(name.constData(), &status) != 0)
        return failed(path, qt_error_string(errno));
    if (!S_ISREG(status.st_mode))
        return failed(path, kind_of(status.st_mode));
    // O_NONBLOCK in case a FIFO takes the name meanwhile.
    const UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return failed(path, qt_error_string(errno));
    // The name may lead to another file by now; from here on the type and the mode come from the
    // descriptor that is read.
    if (::fstat(fd.get(), &status) != 0)
        return failed(path, qt_error_string(errno));
    if (!S_ISREG(status.st_mode))
        return failed(path, kind_of(status.st_mode));

    // One byte over the limit tells a line that fits from one that does not: a file of 4096 bytes
    // without a newline passes, one of 4097 is refused.
    QByteArray bytes(FIRST_LINE_LIMIT + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size() && !bytes.first(done).contains('\n')) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(path, qt_error_string(errno));
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    const qsizetype line_end = bytes.indexOf('\n');
    if (line_end < 0 && done > FIRST_LINE_LIMIT)
        return failed(path, u"pierwszy wiersz jest dłuższy niż %1 bajtów"_s.arg(FIRST_LINE_LIMIT));
    return { QString::fromUtf8(line_end < 0 ? bytes : bytes.first(line_end)),
             {},
             readable_by_others(path, status.st_mode) };
}
