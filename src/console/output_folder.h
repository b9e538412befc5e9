#pragma once

#include "unique_fd.h"

#include <QString>

#include <optional>

// The folder of a console run's files, held open from before the key is sent to the end, so
// that the run notices when it is deleted or replaced meanwhile and renames within the folder
// it started in.
class OutputFolder
{
public:
    // `path` empty: the working directory.
    explicit OutputFolder(const QString &path);

    // Why the folder cannot take the files: missing, not a folder, not writable.
    [[nodiscard]] std::optional<QString> open();

    int fd() const { return m_fd.get(); }
    // As given, or the working directory, for messages.
    const QString &path() const { return m_path; }
    QString file_path(const QString &name) const;
    // Deleted since it was opened (a new folder of the same name does not count).
    bool removed() const;
    // Makes the renames in it durable.
    [[nodiscard]] std::optional<QString> sync() const;

private:
    QString m_path;
    UniqueFd m_fd;
};
