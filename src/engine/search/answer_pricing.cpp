#include "answer_pricing.h"

#include "byte_scan.h"

namespace {

// The bytes that can stand before a value or a key: an opening bracket, a comma or a colon.
struct ValueStarts
{
    qint64 containers = 0;
    qint64 separators = 0;
};

ValueStarts value_starts(const QByteArray &json)
{
    const auto [containers, separators]
        = count_each(std::string_view(json.constData(), size_t(json.size())), ByteSet<'[', '{'> {},
                     ByteSet<',', ':'> {});
    return { qint64(containers), qint64(separators) };
}

// The records take at most the answer's text (no text or number cell is longer than its JSON)
// and 26 separators per product, each product an object, in the buffer the text came in.
qint64 records_room(qint64 text_bytes, qint64 containers)
{
    return text_bytes + 26 * containers;
}

// Each of the four bytes that can stand before a value or a key brings the parser at most a
// value's tape slots (16 B), its index and its own (8 B), or a key's tape slot, index and length
// prefix; an opening bracket adds its closing one and a first element. The texts the parser
// copies are no longer than the answer.
qint64 parsing_cost(qint64 text_bytes, ValueStarts starts)
{
    constexpr qint64 FIXED_BYTES = qint64(64) * 1024;
    return text_bytes + 24 * (starts.containers + starts.separators + 1) + 20 * starts.containers
        + FIXED_BYTES;
}

} // namespace

AnswerPrice price_of(const QByteArray &json)
{
    const ValueStarts starts = value_starts(json);
    const qint64 records = records_room(json.size(), starts.containers);
    return { records, records + parsing_cost(json.size(), starts) };
}
