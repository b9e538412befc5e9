#include "page_plan.h"

#include "inert_text.h"
#include "json_string.h"

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A JSON text is a number only when it starts like one; QString::toDouble alone would also
// take "inf" or "nan", which JSON cannot hold.
std::optional<double> json_number(const QString &json)
{
    if (json.isEmpty() || !(json.front() == u'-' || json.front().isDigit()))
        return std::nullopt;
    bool ok = false;
    const double number = json.toDouble(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

QString json_string(const QString &text)
{
    std::string json;
    append_json_string(json, text.toStdString());
    return QString::fromStdString(json);
}

PagePlan from_whole(qint64 pages)
{
    if (pages == -1)
        return { .kind = PagePlan::Kind::ConnectionError, .text = u"-1"_s };
    if (pages == 0)
        return { .kind = PagePlan::Kind::NoProducts, .text = u"0"_s };
    return { .kind = PagePlan::Kind::Pages, .pages = pages, .text = QString::number(pages) };
}

// The server's value, made inert once here, is all that both lines show of it.
PagePlan unusable(const QString &text, const QString &why)
{
    const QString shown = inert_text(text);
    return { .kind = PagePlan::Kind::Unusable,
             .text = shown,
             .failure = u"liczba stron %1 %2"_s.arg(shown, why) };
}

// Digits alone, after a minus or not: a whole number that 64 bits could not hold, which JSON
// allows.
bool is_whole_number(const QString &json)
{
    const QStringView digits = QStringView(json).sliced(json.startsWith(u'-') ? 1 : 0);
    return !digits.isEmpty()
        && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
}

PagePlan from_whole_text(const QString &json)
{
    bool fits = false;
    const qint64 pages = json.toLongLong(&fits);
    if (fits)
        return from_whole(pages);
    // Below -1 like any other such number: no page to ask for.
    if (json.startsWith(u'-'))
        return { .kind = PagePlan::Kind::Pages,
                 .pages = std::numeric_limits<qint64>::min(),
                 .text = json };
    return unusable(json, u"przekracza zakres numerów stron"_s);
}

PagePlan from_json_text(const QString &json)
{
    if (is_whole_number(json))
        return from_whole_text(json);
    if (const std::optional<double> number = json_number(json)) {
        if (*number == -1)
            return { .kind = PagePlan::Kind::ConnectionError, .text = json };
        if (*number == 0)
            return { .kind = PagePlan::Kind::NoProducts, .text = json };
    }
    // Booleans land here too: true is no count of pages.
    return unusable(json, u"nie jest liczbą całkowitą"_s);
}

} // namespace

PagePlan plan_pages(const CellValue &value)
{
    if (const auto *whole = std::get_if<qint64>(&value))
        return from_whole(*whole);
    if (const auto *big = std::get_if<quint64>(&value)) {
        if (*big <= quint64(std::numeric_limits<qint64>::max()))
            return from_whole(qint64(*big));
        return unusable(QString::number(*big), u"przekracza zakres numerów stron"_s);
    }
    if (const auto *json = std::get_if<JsonText>(&value))
        return from_json_text(json->text);
    if (const auto *text = std::get_if<QString>(&value))
        return unusable(json_string(*text), u"nie jest liczbą całkowitą"_s);
    return unusable(u"null"_s, u"nie jest liczbą całkowitą"_s);
}
