#pragma once

#include "continuation.h"
#include "page_result.h"
#include "record_file.h"

#include <QString>

#include <chrono>
#include <optional>

inline const QString CSV_FILENAME = QStringLiteral("produkty_pobrane.csv");
inline const QString ERROR_CSV_FILENAME = QStringLiteral("bledy_pobierania.csv");

class ExportFile;

// The product file and the error file of one run, written in the staged files of their
// export: which of them start anew and which are added to follows from what the run
// continues. Every operation returns the reason it failed, naming the file. Destroyed, it
// closes the error file, then the product file.
class ExportFiles
{
public:
    // Both outlive the object.
    ExportFiles(const ExportFile &products, const ExportFile &errors, Continuation::Kind kind);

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
    const Continuation::Kind m_kind;
    // Declared in this order so that destruction closes the error file first.
    RecordFile m_products;
    RecordFile m_errors;
};

// The header records of the two files, as they start them.
QByteArray product_header_record();
QByteArray error_header_record();
