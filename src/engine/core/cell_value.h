#pragma once

#include <QString>

#include <variant>

// JSON text of a value that is neither text, whole number nor null (a fraction, a boolean,
// an array or an object), kept so that it can be written out as received.
struct JsonText
{
    QString text;
    bool operator==(const JsonText &) const = default;
};

// One JSON value as received: null, text, a signed or unsigned 64-bit whole number, or any
// other kind as its JSON text.
using CellValue = std::variant<std::monostate, QString, qint64, quint64, JsonText>;
