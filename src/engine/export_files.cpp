/*
 * Keeps one run's two CSV files in step with the pages handed to it: a page adds either its
 * product rows or a single error record. Callers open first, write pages next and close last. A
 * step that fails ends the call at once with a message naming the file; std::nullopt means
 * success, so a result that holds a value is the failure.
 */
#include "export_files.h"

#include "downloader_thread.h"
#include "record_time.h"

using namespace Qt::StringLiterals;

namespace {

QString cannot(const QString &what, const QFile &file, const QString &reason)
{
    return u"nie można %1 pliku %2: %3"_s.arg(what, file.fileName(), reason);
}

std::optional<QString> open_for_writing(QFile &file)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return cannot(u"otworzyć"_s, file, file.errorString());
    return std::nullopt;
}

std::optional<QString> close_file(QFile &file, CsvWriter &writer)
{
    if (!writer.flush())
        return cannot(u"zapisać"_s, file, writer.error_string());
    file.close();
    // close() returns nothing, so a failed close shows only in the file's error state.
    if (file.error() != QFileDevice::NoError)
        return cannot(u"zamknąć"_s, file, file.errorString());
    return std::nullopt;
}

} // namespace

// The names are relative, so the files are made in the process's current directory.
ExportFiles::ExportFiles()
    : m_products(CSV_FILENAME)
    , m_errors(ERROR_CSV_FILENAME)
{ }

std::optional<QString> ExportFiles::open()
{
    // If the product file cannot be opened, the error file is not reached and keeps its old
    // content.
    if (auto error = open_for_writing(m_products))
        return error;
    if (auto error = open_for_writing(m_errors))
        return error;
    if (!m_product_writer.write_record(product_column_names()))
        return cannot(u"zapisać"_s, m_products, m_product_writer.error_string());
    if (!m_error_writer.write_record({ u"Numer Strony"_s, u"Czas"_s, u"Błąd"_s }))
        return cannot(u"zapisać"_s, m_errors, m_error_writer.error_string());
    // The files are truncated by now: a run ended before its first page must still leave
    // readable files behind, not empty ones.
    return flush();
}

std::optional<QString> ExportFiles::write_page(qint64 page, const PageResult &result,
                                               std::chrono::system_clock::time_point now)
{
    if (result.success) {
        // A successful page without rows adds nothing and still counts as written.
        for (const ProductRow &row : result.processed_rows) {
            if (!m_product_writer.write_record(row))
                return cannot(u"zapisać"_s, m_products, m_product_writer.error_string());
        }
    } else {
        const CellValue record[] { page, error_record_time(now), result.log_msg };
        if (!m_error_writer.write_record(record))
            return cannot(u"zapisać"_s, m_errors, m_error_writer.error_string());
    }
    return flush();
}

std::optional<QString> ExportFiles::close()
{
    // A failure here returns early and leaves the product file for its destructor to close.
    if (auto error = close_file(m_errors, m_error_writer))
        return error;
    return close_file(m_products, m_product_writer);
}

std::optional<QString> ExportFiles::flush()
{
    if (!m_product_writer.flush())
        return cannot(u"zapisać"_s, m_products, m_product_writer.error_string());
    if (!m_error_writer.flush())
        return cannot(u"zapisać"_s, m_errors, m_error_writer.error_string());
    return std::nullopt;
}
