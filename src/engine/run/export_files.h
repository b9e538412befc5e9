#pragma once

#include "page_result.h"
#include "record_file.h"

#include <QString>

#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;

inline const QString CSV_FILENAME = u"produkty_pobrane.csv"_s;
inline const QString ERROR_CSV_FILENAME = u"bledy_pobierania.csv"_s;

// The product file and the error file of one run, in one folder. Every operation returns the
// reason it failed, naming the file. Destroyed, it closes the error file, then the product file.
class ExportFiles
{
public:
    enum class Products {
        StartAnew, // created or truncated, with its header
        Extend, // an existing file of ours, whose rows are kept (a retry of failed pages)
    };
    enum class Errors {
        StartAnew, // created or truncated, with its header
        Extend, // an existing file of ours, whose records are kept (a stopped run continued)
    };
    // The names in the folder; empty: CSV_FILENAME and ERROR_CSV_FILENAME.
    struct Names
    {
        QString products;
        QString errors;
    };

    // `folder` empty: the working directory.
    ExportFiles(const QString &folder, Products products, Errors errors = Errors::StartAnew,
                const Names &names = {});

    // Opens the product file, then the error file, and writes the headers each needs.
    [[nodiscard]] std::optional<QString> open();
    // A successful page's records, or a failed page's error record, in one write each, so that
    // a run killed after the page's log line still has the page on disk, and a failed write
    // leaves whole pages only.
    [[nodiscard]] std::optional<QString> write_page(qint64 page, const PageResult &result,
                                                    std::chrono::system_clock::time_point now);
    [[nodiscard]] std::optional<QString> close();

    // The bytes of whole records in each file so far.
    qint64 product_bytes() const { return m_products.whole_size(); }
    qint64 error_bytes() const { return m_errors.whole_size(); }

private:
    const Products m_mode;
    const Errors m_errors_mode;
    // Declared in this order so that destruction closes the error file first.
    RecordFile m_products;
    RecordFile m_errors;
};

// The header records of the two files, as they start them.
QByteArray product_header_record();
QByteArray error_header_record();
