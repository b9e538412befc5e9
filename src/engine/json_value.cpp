/*
 * Looks up members of parsed JSON objects, converts elements to cell values and names their kinds
 * for messages. Conversion branches on the element's type first, which is what makes the unchecked
 * value_unsafe getters valid.
 */
#include "json_value.h"

using simdjson::dom::element;
using simdjson::dom::element_type;

std::optional<element> member(const simdjson::dom::object &object, std::string_view name)
{
    std::optional<element> found;
    // No early exit, so {"a":1,"a":2} yields 2. An absent name gives nullopt, whereas a JSON null
    // gives an element.
    for (const simdjson::dom::key_value_pair field : object) {
        if (field.key == name)
            found = field.value;
    }
    return found;
}

CellValue cell_value(const element &value)
{
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return std::monostate {};
    case element_type::STRING: {
        const std::string_view text = value.get_string().value_unsafe();
        // Copies the text out of the parser's buffer; the explicit size keeps embedded NULs.
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case element_type::INT64:
        return qint64(value.get_int64().value_unsafe());
    // simdjson reports this type only above the signed range, so 5 arrives as INT64 and
    // 9223372036854775808 here.
    case element_type::UINT64:
        return quint64(value.get_uint64().value_unsafe());
    default:
        // Booleans, doubles, arrays and objects end here; JsonText keeps true distinct from the
        // string "true".
        return JsonText { QString::fromStdString(simdjson::minify(value)) };
    }
}

QString json_kind(const element &value)
{
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return QStringLiteral("null");
    case element_type::BOOL:
        return QStringLiteral("wartość logiczna");
    case element_type::INT64:
    case element_type::UINT64:
        return QStringLiteral("liczba całkowita");
    case element_type::DOUBLE:
        return QStringLiteral("liczba zmiennoprzecinkowa");
    case element_type::STRING:
        return QStringLiteral("tekst");
    case element_type::ARRAY:
        return QStringLiteral("tablica");
    case element_type::OBJECT:
        return QStringLiteral("obiekt");
    }
    return QStringLiteral("nieznana wartość");
}
