/*
 * Decides where one file of an export is written and where it finally lands. The lookup inspects
 * the name without following it: a missing or ordinary file is served from the given folder, while
 * a link is checked for its owner, resolved, and served from the folder it leads to. The result
 * keeps that folder's descriptor alive through a shared pointer, and both the landing rename and
 * the removal of the staged file work relative to it. Failures come back as text, through the
 * error pointer during the lookup and as the return value afterwards.
 */
#include "export_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

using namespace Qt::StringLiterals;

namespace {

// A file nobody may write stays as it is, as the owner meant it to: renaming over it would
// replace it all the same.
std::optional<QString> not_writable(const ExportFolder &folder, const QString &name)
{
    // AT_EACCESS checks with the effective user, the same identity trusted_link_owner compares
    // with. A name that has vanished since it was looked up counts as writable, since there is
    // nothing left to protect.
    if (::faccessat(folder.fd(), QFile::encodeName(name).constData(), W_OK, AT_EACCESS) == 0
        || errno == ENOENT)
        return std::nullopt;
    return qt_error_string(errno);
}

// The rule of the kernel's protected_symlinks, which only guards world-writable sticky
// folders: a group-writable one is left to the program.
bool trusted_link_owner(uid_t owner)
{
    // For a run as uid 1000, links owned by 1000 and by 0 are followed and one owned by 1001 is
    // refused.
    return owner == 0 || owner == ::geteuid();
}

// The path a link leads to, all further links resolved where the file exists.
QString link_target(const ExportFolder &folder, const QString &name, QString *error)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder.fd(), QFile::encodeName(name).constData(),
                                        target.data(), size_t(target.size()));
    // A length equal to the buffer size may mean the target was cut short, so it is refused along
    // with a failed call. readlinkat writes no terminating zero, hence the truncation to the
    // length below.
    if (length < 0 || length >= target.size()) {
        *error = u"nie można odczytać dowiązania %1: %2"_s.arg(folder.file_path(name),
                                                               qt_error_string(errno));
        return {};
    }
    target.truncate(length);
    // A relative target counts from the folder holding the link, not from the working directory:
    // "out/a.csv" in /data becomes /data/out/a.csv. An absolute target stays as it is.
    const QString absolute = QDir(folder.path()).absoluteFilePath(QFile::decodeName(target));
    // canonicalFilePath is empty when nothing exists at the path, so a dangling link yields the
    // unresolved path and the export can create the file there.
    const QString resolved = QFileInfo(absolute).canonicalFilePath();
    return resolved.isEmpty() ? absolute : resolved;
}

bool same_folder(const ExportFolder &first, const ExportFolder &second)
{
    struct stat one
    {
    };
    struct stat other
    {
    };
    // Device and inode together identify a folder however its path is spelt. A failed fstat counts
    // as different folders.
    return ::fstat(first.fd(), &one) == 0 && ::fstat(second.fd(), &other) == 0
        && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

// The staged name is built from m_name because the parameter has been moved from by then, which
// relies on m_name being declared before m_staged_name. Name "a.csv" with suffix ".part" gives
// ".a.csv.part".
ExportFile::ExportFile(std::shared_ptr<const ExportFolder> folder, QString name,
                       const QString &staged_suffix)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_staged_name(u"."_s + m_name + staged_suffix)
{ }

std::optional<ExportFile> ExportFile::find(const std::shared_ptr<const ExportFolder> &folder,
                                           const QString &name, const QString &staged_suffix,
                                           QString *error)
{
    const QString path = folder->file_path(name);
    struct stat status
    {
    };
    // AT_SYMLINK_NOFOLLOW makes the status that of the link itself, so the owner checked further
    // down is the link's and not its target's.
    if (::fstatat(folder->fd(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW)
        != 0) {
        if (errno == ENOENT)
            return ExportFile(folder, name, staged_suffix);
        *error = u"nie można sprawdzić pliku %1: %2"_s.arg(path, qt_error_string(errno));
        return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) {
        std::optional<QString> why = special_file_kind(status.st_mode);
        if (!why)
            why = not_writable(*folder, name);
        if (why) {
            *error = u"nie można zastąpić pliku %1: %2"_s.arg(path, *why);
            return std::nullopt;
        }
        return ExportFile(folder, name, staged_suffix);
    }
    if (!trusted_link_owner(status.st_uid)) {
        *error = u"nie można zapisać eksportu przez dowiązanie %1: należy do innego użytkownika "
                 u"(uid %2), a program idzie tylko za dowiązaniami własnymi i roota."_s.arg(path)
                     .arg(status.st_uid);
        return std::nullopt;
    }
    const QString target = link_target(*folder, name, error);
    if (target.isEmpty())
        return std::nullopt;
    auto target_folder = std::make_shared<ExportFolder>(QFileInfo(target).absolutePath());
    if (auto failure = target_folder->open()) {
        *error = u"nie można zapisać eksportu przez dowiązanie %1: %2"_s.arg(path, *failure);
        return std::nullopt;
    }
    const QString target_name = QFileInfo(target).fileName();
    // The target gets the same checks as a plain name, since the rename will replace it. A missing
    // target passes, because landing creates it.
    if (::fstatat(target_folder->fd(), QFile::encodeName(target_name).constData(), &status,
                  AT_SYMLINK_NOFOLLOW)
        == 0) {
        std::optional<QString> why = special_file_kind(status.st_mode);
        if (!why)
            why = not_writable(*target_folder, target_name);
        if (why) {
            *error = u"nie można zastąpić pliku %1, do którego prowadzi dowiązanie %2: %3"_s.arg(
                target, path, *why);
            return std::nullopt;
        }
    }
    // A link within the export folder reuses the descriptor already held, so the second one is
    // closed on return.
    if (same_folder(*folder, *target_folder))
        return ExportFile(folder, target_name, staged_suffix);
    return ExportFile(std::move(target_folder), target_name, staged_suffix);
}

std::optional<QString> ExportFile::land() const
{
    // A rename takes the staged name away, so discard_staged after a successful landing finds
    // nothing and still reports success.
    return m_folder->rename_file(m_staged_name, m_name);
}

std::optional<QString> ExportFile::discard_staged() const
{
    return m_folder->remove_file(m_staged_name);
}
