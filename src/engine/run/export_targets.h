#pragma once

#include "export_file.h"

#include <memory>
#include <optional>

// Both files of an export in the folder the user named, each with its staged file.
struct ExportTargets
{
    // `staged_suffix` ends the hidden names the files are staged under; the reason when either
    // name cannot take an export (ExportFile::find).
    static std::optional<ExportTargets> find(const std::shared_ptr<const ExportFolder> &folder,
                                             const QString &staged_suffix, QString *error);

    // Both staged files made durable, then renamed over the export, the product file first,
    // and the renames made durable. A crash in between leaves the new product file beside the
    // old error file, which the console program's state lets its next run repair.
    [[nodiscard]] std::optional<QString> land() const;
    // Both staged files removed, the export left as it was.
    void discard_staged() const;

    std::shared_ptr<const ExportFolder> folder;
    ExportFile products;
    ExportFile errors;
};
