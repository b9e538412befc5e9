#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// A reader of the export files' dialect and nothing looser: fields separated by commas, CR LF
// after every record, quotes around a field when and only when it holds a comma, a quote, CR or
// LF, a quote inside doubled. Whatever else it meets (a CR or LF outside quotes that is not a
// record end, a quote in a bare field, text after a closing quote, needless quotes, a last
// record without its CR LF) it refuses, saying where, so a writer that strays is caught.
struct StrictCsv
{
    QList<QList<QByteArray>> records;
    // Empty when the whole input was read.
    QString error;
};

namespace strict_csv_detail {

inline bool needs_quotes(QByteArrayView field)
{
    return field.contains(',') || field.contains('"') || field.contains('\r')
        || field.contains('\n');
}

} // namespace strict_csv_detail

// One record at a time, for files too large to hold twice.
class StrictCsvReader
{
public:
    explicit StrictCsvReader(QByteArrayView bytes)
        : m_bytes(bytes)
    { }

    // The next record, or nullopt at the end of the input or at the first fault (see error()).
    std::optional<QList<QByteArray>> next_record()
    {
        if (!m_error.isEmpty() || at_end())
            return std::nullopt;
        QList<QByteArray> record = read_record();
        if (!m_error.isEmpty())
            return std::nullopt;
        return record;
    }

    // Empty while no fault was met.
    QString error() const { return m_error; }

private:
    bool at_end() const { return m_at == m_bytes.size(); }
    char next() const { return m_bytes[m_at]; }

    void refuse(const char *why)
    {
        using namespace Qt::StringLiterals;
        if (m_error.isEmpty())
            m_error = u"%1 at byte %2"_s.arg(QString::fromLatin1(why)).arg(m_at);
    }

    QList<QByteArray> read_record()
    {
        QList<QByteArray> record;
        for (;;) {
            record.append(at_end() || next() != '"' ? read_bare_field() : read_quoted_field());
            if (!m_error.isEmpty())
                return record;
            if (at_end()) {
                refuse("last record without CR LF");
                return record;
            }
            if (next() == ',') {
                ++m_at;
                continue;
            }
            if (next() == '\r' && m_at + 1 < m_bytes.size() && m_bytes[m_at + 1] == '\n') {
                m_at += 2;
                return record;
            }
            refuse(next() == '\r' ? "CR without LF outside quotes" : "text after a closing quote");
            return record;
        }
    }

    QByteArray read_bare_field()
    {
        const qsizetype from = m_at;
        while (!at_end() && next() != ',' && next() != '\r' && next() != '\n' && next() != '"')
            ++m_at;
        if (!at_end() && next() == '"')
            refuse("quote inside a bare field");
        else if (!at_end() && next() == '\n')
            refuse("LF without CR outside quotes");
        return m_bytes.sliced(from, m_at - from).toByteArray();
    }

    QByteArray read_quoted_field()
    {
        const qsizetype opening = m_at++;
        QByteArray field;
        for (;;) {
            const qsizetype quote = m_bytes.indexOf('"', m_at);
            if (quote < 0) {
                m_at = opening;
                refuse("quoted field never closed");
                return field;
            }
            field += m_bytes.sliced(m_at, quote - m_at);
            m_at = quote + 1;
            if (at_end() || next() != '"')
                break;
            field += '"';
            ++m_at;
        }
        if (!strict_csv_detail::needs_quotes(field)) {
            m_at = opening;
            refuse("quotes around a field that needs none");
        }
        return field;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    QString m_error;
};

inline StrictCsv read_strict_csv(QByteArrayView bytes)
{
    StrictCsvReader reader(bytes);
    StrictCsv result;
    while (std::optional<QList<QByteArray>> record = reader.next_record())
        result.records.append(std::move(*record));
    result.error = reader.error();
    return result;
}
