/*
 * Escapes byte by byte without decoding, since bytes of multi-byte UTF-8 characters are all 0x80
 * or above and match no escape.
 */
#include "json_string.h"

#include <array>

void append_json_string(std::string &json, std::string_view utf8)
{
    static constexpr std::array<char, 16> HEX
        = { '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f' };
    json += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\b':
            json += "\\b";
            break;
        case '\f':
            json += "\\f";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                json.append("\\u00").append(1, HEX[size_t(c) >> 4]).append(1, HEX[size_t(c) & 15]);
            else
                json += c;
        }
    }
    json += '"';
}
