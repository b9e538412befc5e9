#pragma once

#include <QString>
#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;

inline const std::array<QString, 8> LANGUAGES = {
    u"pol"_s, u"eng"_s, u"dut"_s, u"fre"_s, u"ger"_s, u"ita"_s, u"por"_s, u"spa"_s,
};

// A product's record: "ID towaru", then name, short and long description for each language in
// LANGUAGES order.
inline constexpr int PRODUCT_COLUMN_COUNT = 1 + 3 * int(LANGUAGES.size());

QStringList product_column_names();
