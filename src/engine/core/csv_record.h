#pragma once

#include "cell_value.h"

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <span>
#include <string_view>

// Records in the export files' dialect: UTF-8 without a byte-order mark, comma separated,
// CR LF after every record, a field quoted only when it holds a comma, a double quote, CR or
// LF, a double quote inside doubled, line breaks kept as they are.

// Appends one text field, given as UTF-8.
void append_csv_text(QByteArray &record, std::string_view utf8);
void append_csv_number(QByteArray &record, qint64 number);
void append_csv_number(QByteArray &record, quint64 number);
// Ends the record being built.
void end_csv_record(QByteArray &record);

// One whole record, CR LF included; nullopt when a text cannot be written in UTF-8 (it holds
// a lone surrogate).
[[nodiscard]] std::optional<QByteArray> csv_record(std::span<const CellValue> fields);
[[nodiscard]] std::optional<QByteArray> csv_record(const QStringList &fields);
