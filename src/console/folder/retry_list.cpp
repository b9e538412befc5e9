#include "retry_list.h"

#include "export_targets.h"
#include "failed_pages_file.h"

RetryList read_retry_list(const ExportTargets &targets)
{
    // The product file first: its rows are what a retry appends to.
    const ExportFile &products = targets.products;
    if (std::optional<QString> error
        = check_product_file_header(products.folder(), products.name()))
        return { {}, *error };
    FailedPages failed = read_failed_pages_file(targets.errors.folder(), targets.errors.name());
    return { failed.pages, failed.error };
}
