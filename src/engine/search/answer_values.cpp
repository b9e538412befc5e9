/*
 * Makes numbers that the parser could only take as strings look like numbers again. The
 * constructor walks the tree once, finds those strings by their position among the string values
 * and keeps their addresses, sorted. Kind, name and JSON text then rest on number_text(), which
 * looks an address up. When nothing was quoted, the list stays empty and simdjson's own answers
 * are used.
 */
#include "answer_values.h"

#include "json_string.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using simdjson::dom::element;
using simdjson::dom::element_type;

namespace {

// The string values in the order of the text, as the quoting counted them, until `wanted` are
// found.
void collect_strings(const element &value, size_t wanted, std::vector<const char *> &strings)
{
    // Ends the walk early: once enough strings are found, each remaining call returns here, so the
    // list never grows past `wanted`.
    if (strings.size() == wanted)
        return;
    simdjson::dom::array items;
    simdjson::dom::object fields;
    if (value.get(items) == simdjson::SUCCESS) {
        for (const element item : items)
            collect_strings(item, wanted, strings);
    } else if (value.get(fields) == simdjson::SUCCESS) {
        for (const simdjson::dom::key_value_pair field : fields)
            collect_strings(field.value, wanted, strings);
    } else if (value.is_string()) {
        strings.push_back(value.get_string().value_unsafe().data());
    }
}

} // namespace

AnswerValues::AnswerValues(const element &root, const std::vector<OutOfRangeNumber> &quoted)
{
    if (quoted.empty())
        return;
    std::vector<const char *> strings;
    // The numbers come in the order of the text, so the last has the highest index: with indices 2
    // and 5, six strings are collected and strings[5] exists.
    collect_strings(root, quoted.back().string_index + 1, strings);
    for (const OutOfRangeNumber &number : quoted)
        m_number_texts.push_back(strings[number.string_index]);
    std::ranges::sort(m_number_texts);
}

element_type AnswerValues::kind(const element &value) const
{
    const std::optional<std::string_view> number = number_text(value);
    if (!number)
        return value.type();
    // 18446744073709551616 counts as INT64 and 1e999 as DOUBLE, yet the element itself is still a
    // string: its digits come from number_text(), not from simdjson's number getters.
    return number->find_first_of(".eE") == std::string_view::npos ? element_type::INT64
                                                                  : element_type::DOUBLE;
}

QString AnswerValues::kind_name(const element &value) const
{
    switch (kind(value)) {
    case element_type::NULL_VALUE:
        return u"null"_s;
    case element_type::BOOL:
        return u"wartość logiczna"_s;
    case element_type::INT64:
    case element_type::UINT64:
        return u"liczba całkowita"_s;
    case element_type::DOUBLE:
        return u"liczba zmiennoprzecinkowa"_s;
    case element_type::STRING:
        return u"tekst"_s;
    case element_type::ARRAY:
        return u"tablica"_s;
    case element_type::OBJECT:
        return u"obiekt"_s;
    }
    return u"nieznana wartość"_s;
}

std::optional<std::string_view> AnswerValues::number_text(const element &value) const
{
    if (m_number_texts.empty() || !value.is_string())
        return std::nullopt;
    const std::string_view text = value.get_string().value_unsafe();
    // Compares addresses, not characters: a string the server sent with the very same digits lies
    // elsewhere and stays a string.
    if (!std::ranges::binary_search(m_number_texts, text.data()))
        return std::nullopt;
    return text;
}

std::string AnswerValues::json_text(const element &value) const
{
    if (m_number_texts.empty())
        return simdjson::minify(value);
    std::string json;
    append_json_text(json, value);
    return json;
}

// simdjson's own writer for all but the quoted numbers and the containers around them.
void AnswerValues::append_json_text(std::string &json, const element &value) const
{
    simdjson::dom::array items;
    simdjson::dom::object fields;
    // Asked before anything else, since simdjson's writer would put the number in quotes.
    if (const std::optional<std::string_view> number = number_text(value)) {
        json += *number;
    } else if (value.get(items) == simdjson::SUCCESS) {
        char separator = '[';
        for (const element item : items) {
            json += std::exchange(separator, ',');
            append_json_text(json, item);
        }
        // An unchanged separator means that no item was written, so the opening bracket is still
        // due as well.
        json += separator == '[' ? "[]" : "]";
    } else if (value.get(fields) == simdjson::SUCCESS) {
        char separator = '{';
        for (const simdjson::dom::key_value_pair field : fields) {
            json += std::exchange(separator, ',');
            append_json_string(json, field.key);
            json += ':';
            append_json_text(json, field.value);
        }
        json += separator == '{' ? "{}" : "}";
    } else {
        json += simdjson::minify(value);
    }
}
