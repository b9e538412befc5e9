#include "out_of_range_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <locale.h>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_number_character(char c)
{
    return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// True when the bytes from `from` on are followed, past blanks, by a colon: what stands there
// is a key.
bool before_colon(QByteArrayView json, qsizetype from)
{
    while (from < json.size() && is_blank(json[from]))
        ++from;
    return from < json.size() && json[from] == ':';
}

// Skips digits from `at`; false when there was none.
bool skip_digits(std::string_view text, std::size_t &at)
{
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at]))
        ++at;
    return at > start;
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
struct NumberForm
{
    bool valid = false;
    bool whole = false;
};

NumberForm number_form(std::string_view text)
{
    std::size_t at = text.starts_with('-') ? 1 : 0;
    const std::size_t integer_start = at;
    if (!skip_digits(text, at) || (text[integer_start] == '0' && at - integer_start > 1))
        return {};
    const std::size_t integer_end = at;
    if (at < text.size() && text[at] == '.' && !skip_digits(text, ++at))
        return {};
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (!skip_digits(text, at))
            return {};
    }
    return { at == text.size(), integer_end == text.size() };
}

// strtod reads the locale's decimal point, and the program runs in the user's locale.
double c_locale_double(const std::string &text)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// What simdjson refuses: a whole number outside both 64-bit ranges, or a number whose value
// rounds to infinity. A number that only underflows reads as zero there, and stays.
bool out_of_range(std::string_view text)
{
    const NumberForm form = number_form(text);
    if (!form.valid)
        return false;
    if (!form.whole)
        return std::isinf(c_locale_double(std::string(text)));
    const char *end = text.data() + text.size();
    if (text.starts_with('-')) {
        qint64 value = 0;
        return std::from_chars(text.data(), end, value).ec == std::errc::result_out_of_range;
    }
    quint64 value = 0;
    return std::from_chars(text.data(), end, value).ec == std::errc::result_out_of_range;
}

// Where a string that began at `quote` ends, its closing quote included. Texts are most of an
// answer's bytes, so they are searched for quotes rather than walked; a quote behind an odd
// number of backslashes is part of the text.
qsizetype string_end(QByteArrayView json, qsizetype quote)
{
    const char *const begin = json.data();
    const char *const end = begin + json.size();
    const char *from = begin + quote + 1;
    while (const auto *found
           = static_cast<const char *>(std::memchr(from, '"', size_t(end - from)))) {
        const char *escapes = found;
        while (escapes > from && escapes[-1] == '\\')
            --escapes;
        if ((found - escapes) % 2 == 0)
            return found - begin + 1;
        from = found + 1;
    }
    return json.size();
}

qsizetype number_end(QByteArrayView json, qsizetype start)
{
    qsizetype at = start;
    while (at < json.size() && is_number_character(json[at]))
        ++at;
    return at;
}

} // namespace

std::vector<OutOfRangeNumber> out_of_range_numbers(QByteArrayView json)
{
    std::vector<OutOfRangeNumber> numbers;
    size_t string_values = 0;
    for (qsizetype at = 0; at < json.size();) {
        const char c = json[at];
        if (c == '"') {
            at = string_end(json, at);
            string_values += before_colon(json, at) ? 0 : 1;
            continue;
        }
        if (!is_digit(c) && c != '-') {
            ++at;
            continue;
        }
        const qsizetype end = number_end(json, at);
        const QByteArrayView number = json.sliced(at, end - at);
        if (!before_colon(json, end)
            && out_of_range(std::string_view(number.data(), size_t(number.size()))))
            numbers.push_back({ at, end, string_values++ });
        at = end;
    }
    return numbers;
}

QByteArray with_numbers_quoted(QByteArrayView json, const std::vector<OutOfRangeNumber> &numbers,
                               qsizetype spare_bytes)
{
    QByteArray quoted;
    quoted.reserve(json.size() + 2 * qsizetype(numbers.size()) + spare_bytes);
    qsizetype copied = 0;
    for (const OutOfRangeNumber &number : numbers) {
        quoted.append(json.sliced(copied, number.start - copied))
            .append('"')
            .append(json.sliced(number.start, number.end - number.start))
            .append('"');
        copied = number.end;
    }
    return quoted.append(json.sliced(copied));
}
