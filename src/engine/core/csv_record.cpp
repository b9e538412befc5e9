#include "csv_record.h"

#include "byte_scan.h"

#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace {

// A copy into room made at the end: QByteArray::append() goes through its general insert(),
// whose checks cost more than the copy for the many short pieces of a page.
void append(QByteArray &record, std::string_view bytes)
{
    const qsizetype end = record.size();
    record.resize(end + qsizetype(bytes.size()));
    std::memcpy(record.data() + end, bytes.data(), bytes.size());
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
    const size_t first = find_first_of_bytes<',', '"', '\r', '\n'>(utf8);
    if (first == utf8.npos) {
        append(record, utf8);
        return;
    }
    // HTML descriptions hold many quotes: the room for the doubled ones is made once, and the
    // pieces between them are copied straight into it.
    const size_t quotes = count_bytes<'"'>(utf8.substr(first));
    const qsizetype end = record.size();
    record.resize(end + qsizetype(utf8.size() + quotes + 2));
    char *out = record.data() + end;
    *out++ = '"';
    for (size_t quote = utf8.find('"', first); quote != utf8.npos; quote = utf8.find('"')) {
        out = std::copy_n(utf8.data(), quote + 1, out);
        *out++ = '"';
        utf8.remove_prefix(quote + 1);
    }
    out = std::copy(utf8.begin(), utf8.end(), out);
    *out = '"';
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
