#pragma once

#include "cell_value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

inline const std::array<QString, 8> LANGUAGES = {
    QStringLiteral("pol"), QStringLiteral("eng"), QStringLiteral("dut"), QStringLiteral("fre"),
    QStringLiteral("ger"), QStringLiteral("ita"), QStringLiteral("por"), QStringLiteral("spa"),
};

// "ID towaru", then name, short and long description for each language in LANGUAGES order.
inline constexpr int PRODUCT_COLUMN_COUNT = 1 + 3 * int(LANGUAGES.size());

using ProductRow = std::array<CellValue, PRODUCT_COLUMN_COUNT>;

QStringList product_column_names();

struct PageResult
{
    bool success = false;
    QList<ProductRow> processed_rows;
    QString log_msg;
};
