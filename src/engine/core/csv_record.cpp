#include "csv_record.h"

#include "byte_scan.h"

#include <QStringEncoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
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

// How many bytes the record can grow by in place. capacity() also counts the room that a
// removal at the front left, which only a reallocation gives back.
qsizetype room_at_end(QByteArray &record)
{
    return record.isDetached() ? record.data_ptr().freeSpaceAtEnd() : 0;
}

#if defined(__SSE2__)
__m128i load_block(const char *from)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
}

void store_block(char *to, __m128i block)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), block);
}
#endif

// Copies `text` to `out` with each double quote doubled, and returns the end of the copy.
// HTML descriptions hold a quote every few dozen bytes: a block of sixteen bytes is copied whole
// when it holds none, and otherwise piece by piece, each piece moved as a whole block to be
// partly written over by the next. A block's pieces so read up to 32 bytes from its start, and
// write up to 32 from where its copy starts plus one for each quote it holds: while 32 bytes of
// the text remain, both stay within the text and its copy. The last bytes go one by one, so
// that the loop holds no call, whose registers would push its own onto the stack.
char *copy_doubling_quotes(std::string_view text, char *out)
{
    const char *in = text.data();
    const char *const text_end = in + text.size();
#if defined(__SSE2__)
    for (; text_end - in >= 32; in += 16) {
        const __m128i block = load_block(in);
        auto quotes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('"'))));
        if (quotes == 0) {
            store_block(out, block);
            out += 16;
            continue;
        }
        const char *from = in;
        for (; quotes != 0; quotes &= quotes - 1) {
            const char *quote = in + std::countr_zero(quotes);
            store_block(out, load_block(from));
            out += quote + 1 - from;
            *out++ = '"';
            from = quote + 1;
        }
        store_block(out, load_block(from));
        out += in + 16 - from;
    }
#endif
    for (; in < text_end; ++in) {
        *out++ = *in;
        if (*in == '"')
            *out++ = '"';
    }
    return out;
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
    const qsizetype end = record.size();
    const std::string_view before = utf8.substr(0, first);
    const std::string_view rest = utf8.substr(first);
    // With room at the end for every byte from the first such one on to be a quote, the quotes
    // are doubled in the one pass that copies them; a page's records buffer has that room for
    // all but its last few texts. Otherwise they are counted first, so that the record grows
    // by what it needs and no more: its room is paid from the run's memory.
    const bool room_for_all_quotes
        = qsizetype(utf8.size()) + qsizetype(rest.size()) + 2 <= room_at_end(record);
    const size_t quotes = room_for_all_quotes ? rest.size() : count_bytes<'"'>(rest);
    record.resize(end + qsizetype(utf8.size() + quotes + 2));
    char *out = record.data() + end;
    *out++ = '"';
    std::memcpy(out, before.data(), before.size());
    out += before.size();
    out = copy_doubling_quotes(rest, out);
    *out = '"';
    record.resize(out + 1 - record.data());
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
