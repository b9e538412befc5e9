#pragma once

#include <QString>
#include <QStringList>

#include <array>

inline const std::array<QString, 8> LANGUAGES = {
    QStringLiteral("pol"), QStringLiteral("eng"), QStringLiteral("dut"), QStringLiteral("fre"),
    QStringLiteral("ger"), QStringLiteral("ita"), QStringLiteral("por"), QStringLiteral("spa"),
};

// A product's record: "ID towaru", then name, short and long description for each language in
// LANGUAGES order.
inline constexpr int PRODUCT_COLUMN_COUNT = 1 + 3 * int(LANGUAGES.size());

QStringList product_column_names();
