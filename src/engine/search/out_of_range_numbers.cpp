#include "out_of_range_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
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

// True when the bytes from `from` on are followed, past blanks, by a colon: what stands there
// is a key.
bool before_colon(QByteArrayView json, qsizetype from)
{
    while (from < json.size() && is_blank(json[from]))
        ++from;
    return from < json.size() && json[from] == ':';
}

// strtod reads the locale's decimal point, and the program runs in the user's locale.
double c_locale_double(const std::string &text)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

template<typename Whole> bool whole_out_of_range(std::string_view text)
{
    Whole value = 0;
    return std::from_chars(text.data(), text.data() + text.size(), value).ec
        == std::errc::result_out_of_range;
}

// JSON's own, asked only of the rare number out of range: a leading zero or a sign too many
// leaves the text invalid.
bool is_json_number(std::string_view text)
{
    static const std::regex grammar(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
    return std::regex_match(text.begin(), text.end(), grammar);
}

// What simdjson refuses: a whole number outside both 64-bit ranges, or a number whose value
// rounds to infinity. A number that only underflows reads as zero there, and stays.
bool out_of_range(std::string_view text)
{
    const bool whole = text.find_first_of(".eE") == std::string_view::npos;
    const bool out = !whole     ? std::isinf(c_locale_double(std::string(text)))
        : text.starts_with('-') ? whole_out_of_range<qint64>(text)
                                : whole_out_of_range<quint64>(text);
    return out && is_json_number(text);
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

qsizetype number_end(QByteArrayView json, qsizetype at)
{
    constexpr std::string_view NUMBER_CHARACTERS = "0123456789+-.eE";
    while (at < json.size() && NUMBER_CHARACTERS.find(json[at]) != std::string_view::npos)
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
