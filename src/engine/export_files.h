#pragma once

#include "csv_writer.h"
#include "product_row.h"

#include <QFile>

#include <chrono>
#include <optional>

// The product file and the error file of one run. Every operation returns the reason it
// failed, naming the file. Destroyed, it closes the error file, then the product file.
class ExportFiles
{
public:
    ExportFiles();

    // Creates or truncates the product file, then the error file, and writes both headers.
    std::optional<QString> open();
    // A successful page's rows or a failed page's error record, then both files flushed, so
    // that a run killed after the page's log line still has the page on disk.
    std::optional<QString> write_page(qint64 page, const PageResult &result,
                                      std::chrono::system_clock::time_point now);
    std::optional<QString> close();

private:
    std::optional<QString> flush();

    QFile m_products;
    QFile m_errors;
    CsvWriter m_product_writer { &m_products };
    CsvWriter m_error_writer { &m_errors };
};
