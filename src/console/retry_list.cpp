#include "retry_list.h"

#include "export_files.h"
#include "failed_pages_file.h"

#include <QDir>

RetryList read_retry_list(const QString &output_dir)
{
    const QDir folder(output_dir.isEmpty() ? QDir::currentPath() : output_dir);
    // The product file first: its rows are what a retry appends to.
    if (std::optional<QString> error = check_product_file_header(folder.filePath(CSV_FILENAME)))
        return { {}, *error };
    FailedPages failed = read_failed_pages_file(folder.filePath(ERROR_CSV_FILENAME));
    return { failed.pages, failed.error };
}
