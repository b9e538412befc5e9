#pragma once

#include <string>
#include <string_view>

// Appends UTF-8 text as a JSON string: quotes and backslashes escaped, control characters as
// their short escapes or \u00xx, everything else as it is, as simdjson writes a minified value.
void append_json_string(std::string &json, std::string_view utf8);
