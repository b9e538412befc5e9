#pragma once

#include "cell_value.h"

#include <simdjson.h>

#include <optional>
#include <string_view>

// The member's value, the last one when a name repeats, as most JSON readers take it.
std::optional<simdjson::dom::element> member(const simdjson::dom::object &object,
                                             std::string_view name);

// A value as received: null, text and 64-bit whole numbers as such, anything else as its
// JSON text.
CellValue cell_value(const simdjson::dom::element &value);

// The value's JSON kind in Polish, in the nominative ("X to tablica, a nie obiekt"): "null",
// "wartość logiczna", "liczba całkowita", "liczba zmiennoprzecinkowa", "tekst", "tablica",
// "obiekt".
QString json_kind(const simdjson::dom::element &value);
