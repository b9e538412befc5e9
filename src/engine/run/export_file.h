#pragma once

#include "export_folder.h"

#include <QString>

#include <memory>
#include <optional>

// One file of an export and the hidden file it is staged in until the run lands it by a rename.
// The staged file lies beside the file itself: when the name in the export folder is a link,
// beside the file the link leads to, so that the rename stays within one file system and the
// link keeps leading to the export.
class ExportFile
{
public:
    // Where `name` in `folder` is served from, the staged file's name being "." + the file's
    // name + `staged_suffix`. The reason when it cannot be: a link that belongs to neither this
    // user nor root (a neighbour with write access to a shared folder could lead it to a file
    // of ours), a link into a folder that cannot take the staged file, or a name that holds
    // something no file can be renamed over (a folder, a FIFO, a device).
    static std::optional<ExportFile> find(const std::shared_ptr<const ExportFolder> &folder,
                                          const QString &name, const QString &staged_suffix,
                                          QString *error);

    // The folder holding the file and its staged file.
    const ExportFolder &folder() const { return *m_folder; }
    const QString &name() const { return m_name; }
    const QString &staged_name() const { return m_staged_name; }

    // The staged file renamed over the file.
    [[nodiscard]] std::optional<QString> land() const;
    [[nodiscard]] std::optional<QString> discard_staged() const;

private:
    ExportFile(std::shared_ptr<const ExportFolder> folder, QString name,
               const QString &staged_suffix);

    std::shared_ptr<const ExportFolder> m_folder;
    QString m_name;
    QString m_staged_name;
};
