#pragma once

#include "file_kind.h"
#include "unique_fd.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

enum class Durability {
    // Survives a crash of the process: enough for a state rewritten as pages arrive.
    ProcessCrash,
    // Survives a crash of the machine as well: fsync of the file and of the folder.
    PowerLoss,
};

// The folder of an export, held open from before the first request to the end of the run.
// Every file of the export is made, opened, synced, renamed and removed relative to its
// descriptor, so that the run stays in the folder it started in even when the path comes to
// lead elsewhere, and can tell that it does. Every file is opened without blocking, so that a
// FIFO or a device put at one of the names is refused at once. Each operation returns the
// reason it failed, naming the file.
class ExportFolder
{
public:
    // `path` empty: the working directory.
    explicit ExportFolder(const QString &path);

    // Why the folder cannot take the files: missing, not a folder, not writable.
    [[nodiscard]] std::optional<QString> open();

    int fd() const { return m_fd.get(); }
    // Absolute, so that a message names the folder even when the working directory is one the
    // user never chose (a program started from a desktop menu).
    const QString &path() const { return m_path; }
    QString file_path(const QString &name) const;

    // The reason, naming the folder, when its path no longer leads to the folder opened: it was
    // renamed, replaced or removed since, and files landed in it would be where nobody looks.
    [[nodiscard]] std::optional<QString> check_still_at_path() const;
    // Makes the renames in it durable.
    [[nodiscard]] std::optional<QString> sync() const;

    // A file of our own under a hidden name, made afresh for writing: whatever has the name is
    // removed first and nothing there is followed, so that a link planted at it cannot send
    // the writes elsewhere.
    UniqueFd create_afresh(const QString &name, int access, QString *error) const;
    // An existing regular file, a link at the name not followed.
    UniqueFd open_regular(const QString &name, int access, QString *error) const;

    // The size of a regular file; nullopt when it is missing, `error` set when it is something
    // else or cannot be looked at.
    std::optional<qint64> regular_file_size(const QString &name, QString *error) const;
    // `length` bytes of a file from `offset`, fewer where it ends first.
    std::optional<QByteArray> read_range(const QString &name, qint64 offset, qint64 length,
                                         QString *error) const;
    // A small file whole, up to `limit` bytes; nullopt and `error` empty when it is missing.
    std::optional<QByteArray> read_small_file(const QString &name, qint64 limit,
                                              QString *error) const;

    [[nodiscard]] std::optional<QString> truncate_file(const QString &name, qint64 size) const;
    // Has the kernel begin to write the file's data to disk without waiting for it, so that
    // the fsync at the end of a run finds little left to do. Best effort: nothing is reported.
    void start_writeback(const QString &name) const;
    [[nodiscard]] std::optional<QString> sync_file(const QString &name) const;
    [[nodiscard]] std::optional<QString> rename_file(const QString &from, const QString &to) const;
    // A file that is not there counts as removed.
    [[nodiscard]] std::optional<QString> remove_file(const QString &name) const;
    // `to` made afresh with the bytes of `from`.
    [[nodiscard]] std::optional<QString> copy_file(const QString &from, const QString &to) const;
    // Written under a temporary name and renamed over `name`: a reader sees the old or the new
    // contents, never a mix.
    [[nodiscard]] std::optional<QString>
    replace_file(const QString &name, const QByteArray &contents, Durability durability) const;

private:
    QString cannot(const QString &what, const QString &name, const QString &reason) const;

    QString m_path;
    UniqueFd m_fd;
};
