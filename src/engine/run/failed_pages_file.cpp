/*
 * Reads the failed pages back from an error file so that they can be retried, and checks that a
 * product file starts with the expected header. The contents must begin with the exact header,
 * after which a small CSV reader yields one record at a time and each is checked for its field
 * count, page number, time and repetition. The first fault rejects the whole file with a reason,
 * so a caller gets either all the pages or none. The file-level functions add the path to such
 * reasons.
 */
#include "failed_pages_file.h"

#include "export_files.h"
#include "export_folder.h"

#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// One record at a time, in the dialect the export files are written in; a fault ends reading.
class RecordReader
{
public:
    // The reader only views the bytes, so they must outlive it.
    explicit RecordReader(QByteArrayView bytes)
        : m_bytes(bytes)
    { }

    bool at_end() const { return m_at == m_bytes.size(); }
    QString error() const { return m_error; }

    // Returns the fields of one record and moves past its CR LF. An empty list means a fault,
    // described by error(); the position is then of no further use, and the caller has to stop.
    QList<QByteArray> next_record()
    {
        QList<QByteArray> record;
        for (;;) {
            // A comma just before the end of the input still opens a field, which is read as an
            // empty bare one; the at_end check below then reports the missing CR LF.
            record.append(!at_end() && next() == '"' ? quoted_field() : bare_field());
            if (!m_error.isEmpty())
                return {};
            if (at_end()) {
                m_error = u"ostatni rekord bez CR LF"_s;
                return {};
            }
            if (next() == ',') {
                ++m_at;
                continue;
            }
            // The bound is checked before the second byte is read, so a CR as the last byte falls
            // through to the error instead of reading past the end.
            if (next() == '\r' && m_at + 1 < m_bytes.size() && m_bytes[m_at + 1] == '\n') {
                m_at += 2;
                return record;
            }
            m_error = u"nieoczekiwany znak po polu w bajcie %1"_s.arg(m_at);
            return {};
        }
    }

private:
    // Must not be called at the end of the input; callers test at_end first.
    char next() const { return m_bytes[m_at]; }

    QByteArray bare_field()
    {
        const qsizetype from = m_at;
        while (!at_end() && next() != ',' && next() != '\r' && next() != '\n' && next() != '"')
            ++m_at;
        // The field ends at a comma or a CR without complaint, and next_record judges what
        // follows. A quote is accepted only as the first byte of a field, so ab"c is a fault.
        if (!at_end() && (next() == '"' || next() == '\n'))
            m_error = u"cudzysłów lub znak LF poza cudzysłowem w bajcie %1"_s.arg(m_at);
        return m_bytes.sliced(from, m_at - from).toByteArray();
    }

    // Commas and line breaks inside the quotes are taken as they are, and a doubled quote stands
    // for one. For "a ""b""" the pieces are a with its space, a quote, b, and a quote, giving a
    // "b".
    QByteArray quoted_field()
    {
        const qsizetype opening = m_at++;
        QByteArray field;
        for (;;) {
            const qsizetype quote = m_bytes.indexOf('"', m_at);
            if (quote < 0) {
                m_error = u"pole otwarte w bajcie %1 nie jest zamknięte"_s.arg(opening);
                return {};
            }
            field += m_bytes.sliced(m_at, quote - m_at);
            m_at = quote + 1;
            // A quote not followed by another closes the field. Whatever comes next is left for
            // next_record, which accepts a comma or CR LF.
            if (at_end() || next() != '"')
                return field;
            field += '"';
            ++m_at;
        }
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    QString m_error;
};

std::optional<qint64> page_number(const QByteArray &field)
{
    // At most 18 digits always fit in a qint64, whose largest value has 19, so the conversion
    // below cannot overflow. Signs, spaces and an empty field are refused.
    static const QRegularExpression digits(u"^[0-9]{1,18}$"_s);
    if (!digits.match(QString::fromLatin1(field)).hasMatch())
        return std::nullopt;
    return field.toLongLong();
}

bool is_record_time(const QByteArray &field)
{
    // Checks the shape only: the fraction is optional but must have six digits, and a month of 99
    // would pass.
    static const QRegularExpression time(
        u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$"_s);
    return time.match(QString::fromLatin1(field)).hasMatch();
}

FailedPages refused(const QString &why, qsizetype record)
{
    return { {}, u"rekord %1: %2"_s.arg(record).arg(why) };
}

QString cannot_use(const QString &path, const QString &why)
{
    return u"nie można użyć pliku %1: %2"_s.arg(path, why);
}

} // namespace

FailedPages read_failed_pages(const QByteArray &error_file_contents)
{
    const QByteArray header = error_header_record();
    // The comparison is byte for byte and includes the CR LF, so a file re-saved with bare LF line
    // ends is refused. A file with the header alone is valid and yields no pages.
    if (!error_file_contents.startsWith(header))
        return { {}, u"brak nagłówka \"Numer Strony,Czas,Błąd\" zakończonego CR LF"_s };
    RecordReader reader(QByteArrayView(error_file_contents).sliced(header.size()));
    FailedPages read;
    QSet<qint64> seen;
    // The header is record 1, as a text editor would count the lines of a file without breaks
    // inside its fields.
    for (qsizetype record_number = 2; !reader.at_end(); ++record_number) {
        const QList<QByteArray> record = reader.next_record();
        if (!reader.error().isEmpty())
            return refused(reader.error(), record_number);
        if (record.size() != 3)
            return refused(u"liczba pól %1 zamiast 3"_s.arg(record.size()), record_number);
        const std::optional<qint64> page = page_number(record[0]);
        if (!page)
            return refused(u"numer strony nie jest liczbą całkowitą nieujemną"_s, record_number);
        if (!is_record_time(record[1]))
            return refused(u"czas nie ma postaci RRRR-MM-DD GG:MM:SS"_s, record_number);
        // Retrying a page twice would put its products twice into the product file.
        if (seen.contains(*page))
            return refused(u"strona %1 występuje po raz drugi"_s.arg(*page), record_number);
        seen.insert(*page);
        read.pages.append(*page);
    }
    return read;
}

namespace {

// Every error file of a shop fits, with room to spare; bounds what a planted file costs.
constexpr qint64 ERROR_FILE_LIMIT_BYTES = qint64(1) << 30;

} // namespace

FailedPages read_failed_pages_file(const ExportFolder &folder, const QString &name)
{
    const QString path = folder.file_path(name);
    QString error;
    const std::optional<QByteArray> contents
        = folder.read_small_file(name, ERROR_FILE_LIMIT_BYTES, &error);
    // An empty error here means the file is missing, which read_small_file reports by nullopt
    // alone. Other reasons already name the file and are passed on unchanged.
    if (!contents)
        return { {}, error.isEmpty() ? cannot_use(path, u"plik nie istnieje"_s) : error };
    FailedPages read = read_failed_pages(*contents);
    if (!read.error.isEmpty())
        read.error = cannot_use(path, read.error);
    return read;
}

std::optional<QString> check_product_file_header(const ExportFolder &folder, const QString &name)
{
    const QString path = folder.file_path(name);
    const QByteArray header = product_header_record();
    QString error;
    // Asked first because read_range would report a missing file as a failed open; here it gets
    // its own message.
    if (!folder.regular_file_size(name, &error))
        return error.isEmpty() ? cannot_use(path, u"plik nie istnieje"_s) : error;
    const std::optional<QByteArray> start = folder.read_range(name, 0, header.size(), &error);
    if (!start)
        return error;
    // A file shorter than the header yields fewer bytes and so differs as well, which covers an
    // empty file.
    if (*start != header)
        return cannot_use(path, u"nie zaczyna się nagłówkiem pliku towarów"_s);
    return std::nullopt;
}
