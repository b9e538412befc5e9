#pragma once

#include "cell_value.h"
#include "product_row.h"

#include <QStringList>

// A cell as a short text that keeps its kind apart: null, "text", 5, 5u, json:2.5.
inline QString cell_text(const CellValue &value)
{
    struct Render
    {
        QString operator()(std::monostate) const { return QStringLiteral("null"); }
        QString operator()(const QString &text) const { return u'"' + text + u'"'; }
        QString operator()(qint64 number) const { return QString::number(number); }
        QString operator()(quint64 number) const { return QString::number(number) + u'u'; }
        QString operator()(const JsonText &json) const
        {
            return QStringLiteral("json:") + json.text;
        }
    };
    return std::visit(Render {}, value);
}

// The cells of a row that are not empty text, as "column=value" joined by "; ", so that a
// test names only the cells it expects to be filled and any other filled cell shows up.
inline QString row_text(const ProductRow &row)
{
    static const QStringList columns = product_column_names();
    QStringList cells;
    for (size_t i = 0; i < row.size(); ++i) {
        const auto *text = std::get_if<QString>(&row[i]);
        if (!text || !text->isEmpty())
            cells << columns[qsizetype(i)] + u'=' + cell_text(row[i]);
    }
    return cells.join(QStringLiteral("; "));
}

inline QStringList rows_text(const QList<ProductRow> &rows)
{
    QStringList texts;
    for (const ProductRow &row : rows)
        texts << row_text(row);
    return texts;
}
