/*
 * Treats the product file and the error file as a pair: finds a place for both or for neither, and
 * lands them in three passes of syncing data, renaming and syncing folders. The two may lie in
 * different folders when their names are links, so each pass asks the file for its own folder.
 */
#include "export_targets.h"

#include "export_files.h"

std::optional<ExportTargets> ExportTargets::find(const std::shared_ptr<const ExportFolder> &folder,
                                                 const QString &staged_suffix, QString *error)
{
    std::optional<ExportFile> products
        = ExportFile::find(folder, CSV_FILENAME, staged_suffix, error);
    if (!products)
        return std::nullopt;
    std::optional<ExportFile> errors
        = ExportFile::find(folder, ERROR_CSV_FILENAME, staged_suffix, error);
    if (!errors)
        return std::nullopt;
    return ExportTargets { folder, *std::move(products), *std::move(errors) };
}

std::optional<QString> ExportTargets::land() const
{
    // Both files are synced before either is renamed, so a failure here, such as a full disk
    // noticed late, leaves the old export untouched.
    for (const ExportFile *file : { &products, &errors }) {
        if (auto error = file->folder().sync_file(file->staged_name()))
            return error;
    }
    for (const ExportFile *file : { &products, &errors }) {
        if (auto error = file->land())
            return error;
    }
    // When both files share a folder it is synced twice; the second sync has little left to do.
    for (const ExportFile *file : { &products, &errors }) {
        if (auto error = file->folder().sync())
            return error;
    }
    return std::nullopt;
}

void ExportTargets::discard_staged() const
{
    // Best effort: a staged file left behind is replaced by the next run.
    (void)products.discard_staged();
    (void)errors.discard_staged();
}
