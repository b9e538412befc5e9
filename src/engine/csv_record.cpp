/*
 * Builds CSV records in memory as UTF-8 bytes, with no device involved. csv_record turns its cells
 * one after another into number or text bytes, all appended to one growing QByteArray, and closes
 * the record with CR LF. The append functions also serve a caller that already holds UTF-8; such a
 * caller puts in the commas itself and finishes with end_csv_record.
 */
#include "csv_record.h"

#include <QStringEncoder>

namespace {

// memchr per character: the long descriptions make this the hottest loop of a run, and a
// text that needs quotes usually shows a comma or a quote early.
bool needs_quotes(std::string_view text)
{
    return text.find(',') != text.npos || text.find('"') != text.npos
        || text.find('\r') != text.npos || text.find('\n') != text.npos;
}

void append(QByteArray &record, std::string_view bytes)
{
    record.append(bytes.data(), qsizetype(bytes.size()));
}

// UTF-8 of a text, or nullopt for a lone surrogate, which UTF-8 cannot hold.
std::optional<QByteArray> utf8_of(QStringView text)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

bool append_cell(QByteArray &record, const CellValue &value)
{
    if (const auto *number = std::get_if<qint64>(&value)) {
        append_csv_number(record, *number);
        return true;
    }
    if (const auto *number = std::get_if<quint64>(&value)) {
        append_csv_number(record, *number);
        return true;
    }
    // A value that is neither a number nor one of the two text types leaves this view null and
    // becomes an empty cell without quotes.
    QStringView text;
    if (const auto *plain = std::get_if<QString>(&value))
        text = *plain;
    else if (const auto *json = std::get_if<JsonText>(&value))
        text = json->text;
    const std::optional<QByteArray> utf8 = utf8_of(text);
    if (!utf8)
        return false;
    append_csv_text(record, std::string_view(utf8->constData(), size_t(utf8->size())));
    return true;
}

} // namespace

void append_csv_text(QByteArray &record, std::string_view utf8)
{
    if (!needs_quotes(utf8)) {
        append(record, utf8);
        return;
    }
    record += '"';
    // Each round copies up to and including a quote, then adds a second one: a"b gives a"" and
    // leaves b for the append after the loop, so the record receives "a""b".
    for (size_t quote = utf8.find('"'); quote != utf8.npos; quote = utf8.find('"')) {
        append(record, utf8.substr(0, quote + 1));
        record += '"';
        utf8.remove_prefix(quote + 1);
    }
    append(record, utf8);
    record += '"';
}

void append_csv_number(QByteArray &record, qint64 number)
{
    record += QByteArray::number(number);
}

void append_csv_number(QByteArray &record, quint64 number)
{
    record += QByteArray::number(number);
}

void end_csv_record(QByteArray &record)
{
    record += "\r\n";
}

std::optional<QByteArray> csv_record(std::span<const CellValue> fields)
{
    QByteArray record;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record += ',';
        // One text that cannot be encoded gives up the whole record, so a caller never receives a
        // partly built one.
        if (!append_cell(record, fields[i]))
            return std::nullopt;
    }
    end_csv_record(record);
    return record;
}

std::optional<QByteArray> csv_record(const QStringList &fields)
{
    std::vector<CellValue> cells(fields.cbegin(), fields.cend());
    return csv_record(cells);
}
