#pragma once

#include "cell_value.h"

#include <QString>

// A cell as a short text that keeps its kind apart: null, "text", 5, 5u, json:2.5.
inline QString cell_text(const CellValue &value)
{
    using namespace Qt::StringLiterals;
    struct Render
    {
        QString operator()(std::monostate) const { return u"null"_s; }
        QString operator()(const QString &text) const { return u'"' + text + u'"'; }
        QString operator()(qint64 number) const { return QString::number(number); }
        QString operator()(quint64 number) const { return QString::number(number) + u'u'; }
        QString operator()(const JsonText &json) const { return u"json:"_s + json.text; }
    };
    return std::visit(Render {}, value);
}
