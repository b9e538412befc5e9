/*
 * Checks the shape of the whole text before adding up its parts, so "5m x" is refused outright
 * rather than read as five minutes.
 */
#include "duration_text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

std::chrono::seconds unit_of(QChar letter)
{
    using namespace std::chrono;
    switch (letter.unicode()) {
    case u'd':
        return days(1);
    case u'h':
        return hours(1);
    case u'm':
        return minutes(1);
    // Also 's': the patterns below let no other letter get this far.
    default:
        return seconds(1);
    }
}

} // namespace

std::optional<std::chrono::seconds> parse_duration(const QString &text)
{
    // Nine digits a part at most: no sum of a few of them can overflow.
    static const QRegularExpression bare(u"^[0-9]{1,9}$"_s);
    static const QRegularExpression whole(u"^([0-9]{1,9}[smhd])+$"_s);
    static const QRegularExpression part(u"([0-9]{1,9})([smhd])"_s);
    std::chrono::seconds total { 0 };
    if (bare.match(text).hasMatch()) {
        total = std::chrono::seconds(text.toLongLong());
    } else if (whole.match(text).hasMatch()) {
        // "1h30m" gives 1 * 3600 + 30 * 60 = 5400; units may repeat and come in any order.
        for (const QRegularExpressionMatch &match : part.globalMatch(text))
            total += match.captured(1).toLongLong() * unit_of(match.captured(2).front());
    }
    // Text that matched neither pattern still has a total of zero, so it leaves here together with
    // "0" and "0h0m".
    if (total <= total.zero())
        return std::nullopt;
    return total;
}
