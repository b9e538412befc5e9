#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// simdjson (3.0) refuses a whole document for one number that 64 bits cannot hold: a whole
// number beyond them, or one so large that no double reaches it. Such a number is valid JSON and
// a value like any other, so a refused answer is read a second time, with each such number put
// into the text as a JSON string of its own characters (answer_values.h tells those apart).
struct OutOfRangeNumber
{
    qsizetype start = 0;
    qsizetype end = 0;
    // Where its string stands among the quoted text's string values (keys not counted).
    size_t string_index = 0;
};

// In the order of the text; a number where a key belongs is left out, so that the text stays
// as invalid as it was.
std::vector<OutOfRangeNumber> out_of_range_numbers(QByteArrayView json);

// The text with those numbers quoted, and `spare_bytes` more reserved behind it.
QByteArray with_numbers_quoted(QByteArrayView json, const std::vector<OutOfRangeNumber> &numbers,
                               qsizetype spare_bytes);
