#pragma once

#include "cell_value.h"

#include <QString>

// What a CSV reader finds in the field of a cell: the text, the number in decimal, a JSON value
// as its text, and nothing for null, which reads back like empty text.
inline QString field_text(const CellValue &cell)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return *text;
    if (const auto *number = std::get_if<qint64>(&cell))
        return QString::number(*number);
    if (const auto *unsigned_number = std::get_if<quint64>(&cell))
        return QString::number(*unsigned_number);
    if (const auto *json = std::get_if<JsonText>(&cell))
        return json->text;
    return QString();
}
