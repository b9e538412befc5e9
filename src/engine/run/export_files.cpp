/*
 * Writes the pages of a run into two CSV files, products and errors. The constructor only binds
 * the staged names; open must succeed before write_page is called, and close ends the writing. The
 * kind of continuation decides for each file whether it is made new, with a header, or appended
 * to.
 */
#include "export_files.h"

#include "csv_record.h"
#include "export_file.h"
#include "product_row.h"
#include "record_time.h"

using namespace Qt::StringLiterals;

namespace {

QString unwritable_text(const RecordFile &file)
{
    return u"nie można zapisać pliku %1: tekstu nie da się zapisać w UTF-8 (niesparowany "
           "surogat)"_s.arg(file.path());
}

} // namespace

QByteArray product_header_record()
{
    // The dereference relies on the fixed column names being encodable; csv_record gives nullopt
    // for text that UTF-8 cannot hold.
    return *csv_record(product_column_names());
}

QByteArray error_header_record()
{
    return *csv_record(QStringList { u"Numer Strony"_s, u"Czas"_s, u"Błąd"_s });
}

ExportFiles::ExportFiles(const ExportFile &products, const ExportFile &errors,
                         Continuation::Kind kind)
    : m_kind(kind)
    , m_products(products.folder(), products.staged_name())
    , m_errors(errors.folder(), errors.staged_name())
{ }

std::optional<QString> ExportFiles::open()
{
    // Fresh starts both files anew, Resume appends to both, and any other kind appends to the
    // products but starts a new error file.
    const bool products_anew = m_kind == Continuation::Kind::Fresh;
    const bool errors_anew = m_kind != Continuation::Kind::Resume;
    if (auto error = products_anew ? m_products.open_new() : m_products.open_to_append())
        return error;
    if (auto error = errors_anew ? m_errors.open_new() : m_errors.open_to_append())
        return error;
    if (products_anew) {
        if (auto error = m_products.append(product_header_record()))
            return error;
    }
    if (!errors_anew)
        return std::nullopt;
    return m_errors.append(error_header_record());
}

std::optional<QString> ExportFiles::write_page(qint64 page, const PageResult &result,
                                               std::chrono::system_clock::time_point now)
{
    if (result.success())
        return m_products.append(result.processed_rows.bytes());
    // The order matches error_header_record, and read_failed_pages expects exactly these three
    // fields when it reads the file back.
    const CellValue fields[] { page, error_record_time(now), result.log_msg };
    const std::optional<QByteArray> record = csv_record(fields);
    if (!record)
        return unwritable_text(m_errors);
    return m_errors.append(*record);
}

std::optional<QString> ExportFiles::close()
{
    if (auto error = m_errors.close())
        return error;
    return m_products.close();
}
