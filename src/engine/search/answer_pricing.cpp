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

} // namespace

AnswerPrice price_of(const QByteArray &json)
{
    const auto [containers, separators] = value_starts(json);
    // The records take at most the answer's text (no text or number cell is longer than its
    // JSON) and 26 separators per product, each product an object, in the buffer the text came
    // in.
    const qint64 records = json.size() + 26 * containers;
    // Each of the four bytes that can stand before a value or a key brings the parser at most a
    // value's tape slots (16 B), its index and its own (8 B), or a key's tape slot, index and
    // length prefix; an opening bracket adds its closing one and a first element. The texts the
    // parser copies are no longer than the answer.
    constexpr qint64 FIXED_BYTES = qint64(64) * 1024;
    const qint64 parsing
        = json.size() + 24 * (containers + separators + 1) + 20 * containers + FIXED_BYTES;
    return { records, records + parsing };
}
