#pragma once

#include "out_of_range_numbers.h"

#include <QString>

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The values of one parsed answer as received. Its numbers past 64 bits were read as strings
// (out_of_range_numbers.h); they are told apart by where the parser keeps them, so that no text
// the server sent can pass for one. Valid while the parser keeps the document.
class AnswerValues
{
public:
    AnswerValues(const simdjson::dom::element &root, const std::vector<OutOfRangeNumber> &quoted);

    // A quoted number's kind is a number's.
    simdjson::dom::element_type kind(const simdjson::dom::element &value) const;
    // The kind in words, for a failure.
    QString kind_name(const simdjson::dom::element &value) const;
    // The number's text as the answer has it, when `value` is the string that stands for one.
    std::optional<std::string_view> number_text(const simdjson::dom::element &value) const;
    // The value's JSON text, minified, its numbers past 64 bits as the answer has them.
    std::string json_text(const simdjson::dom::element &value) const;

private:
    void append_json_text(std::string &json, const simdjson::dom::element &value) const;

    // Where the parser keeps each such string, in ascending order.
    std::vector<const char *> m_number_texts;
};
