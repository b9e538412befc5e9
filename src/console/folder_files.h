#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class OutputFolder;

// File operations inside the output folder, by name, relative to the folder's descriptor so
// that they stay in the folder the run started in. Each returns the reason it failed, naming
// the file.

// The size of a regular file; nullopt when it is missing, `error` set when it is something
// else or cannot be looked at.
std::optional<qint64> regular_file_size(const OutputFolder &folder, const QString &name,
                                        QString *error);
// `length` bytes of a file from `offset`, fewer where it ends first.
std::optional<QByteArray> read_range(const OutputFolder &folder, const QString &name, qint64 offset,
                                     qint64 length, QString *error);
// A small file whole, up to `limit` bytes; nullopt when it is missing.
std::optional<QByteArray> read_small_file(const OutputFolder &folder, const QString &name,
                                          qint64 limit, QString *error);

// Where a file renamed over `name` must go: `name` itself, or, when it is a symbolic link, the
// file the link leads to, so that a link an admin put there keeps pointing at the export.
// The reason when `name` is something no file can be renamed over (a folder, a FIFO).
struct RenameTarget
{
    QString path;
    QString error;
};
RenameTarget rename_target(const OutputFolder &folder, const QString &name);

[[nodiscard]] std::optional<QString> truncate_file(const OutputFolder &folder, const QString &name,
                                                   qint64 size);
// Has the kernel begin to write the file's data to disk without waiting for it, so that the
// fsync at the end of a run finds little left to do. Best effort: nothing is reported.
void start_writeback(const OutputFolder &folder, const QString &name);
[[nodiscard]] std::optional<QString> sync_file(const OutputFolder &folder, const QString &name);
[[nodiscard]] std::optional<QString> rename_file(const OutputFolder &folder, const QString &from,
                                                 const QString &to);
// A file that is not there counts as removed.
[[nodiscard]] std::optional<QString> remove_file(const OutputFolder &folder, const QString &name);
[[nodiscard]] std::optional<QString> copy_file(const OutputFolder &folder, const QString &from,
                                               const QString &to);

enum class Durability {
    // Survives a crash of the process: enough for a state rewritten as pages arrive.
    ProcessCrash,
    // Survives a crash of the machine as well: fsync of the file and of the folder.
    PowerLoss,
};
// Written under a temporary name and renamed over `name`: a reader sees the old or the new
// contents, never a mix.
[[nodiscard]] std::optional<QString> replace_file(const OutputFolder &folder, const QString &name,
                                                  const QByteArray &contents,
                                                  Durability durability);
