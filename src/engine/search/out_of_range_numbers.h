#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class element;
}

// simdjson (3.0) refuses a whole document for one number that 64 bits cannot hold: a whole
// number beyond them, or one so large that no double reaches it. Such a number is valid JSON and
// a value like any other, so a refused answer is read a second time, with each such number put
// into the text as a JSON string of its own characters. The strings that stand for numbers are
// then told apart by where the parser keeps them, so no text the server sent can pass for one.

// The text with every such number quoted, and where those strings stand among the text's
// string values (keys not counted), in the order of the text.
struct QuotedNumbers
{
    QByteArray json;
    std::vector<std::size_t> string_indexes;
};

// Nullopt when the text holds no such number; a number where a key belongs stays as it is, so
// the text stays as invalid as it was. `spare_bytes` more are reserved behind the text.
std::optional<QuotedNumbers> quote_out_of_range_numbers(QByteArrayView json, qsizetype spare_bytes);

// The quoted numbers of one parsed document.
class NumberStrings
{
public:
    NumberStrings() = default;
    NumberStrings(const simdjson::dom::element &root,
                  const std::vector<std::size_t> &string_indexes);

    // The number's text as the answer has it, when `value` is the string that stands for one.
    std::optional<std::string_view> number_text(const simdjson::dom::element &value) const;
    // The value's JSON text, minified, with its quoted numbers bare again.
    std::string json_text(const simdjson::dom::element &value) const;

private:
    // Where the parser keeps each such string, in ascending order.
    std::vector<const char *> m_texts;
};
