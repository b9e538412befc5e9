#include "inert_text.h"

#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool acts_when_shown(char16_t c)
{
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    const bool separator = c == 0x2028 || c == 0x2029;
    // Unicode's Bidi_Control set: the marks too, since a mark between digits reorders them.
    const bool bidi = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069);
    return control || separator || bidi;
}

QString escape(char16_t c)
{
    // Padding fixes the width at two or four digits: a tab (0x09) becomes \x09, not \x9.
    if (c <= 0xff)
        return u"\\x%1"_s.arg(uint(c), 2, 16, QChar(u'0'));
    return u"\\u%1"_s.arg(uint(c), 4, 16, QChar(u'0'));
}

} // namespace

QString inert_text(const QString &server_text)
{
    // Nearly every text holds nothing to escape: it is then shared, not copied.
    if (std::none_of(server_text.cbegin(), server_text.cend(),
                     [](QChar c) { return acts_when_shown(c.unicode()); }))
        return server_text;
    QString shown;
    shown.reserve(server_text.size() + 8);
    // Surrogate halves lie outside the tested ranges, so pairs pass whole.
    for (const QChar c : server_text) {
        if (acts_when_shown(c.unicode()))
            shown += escape(c.unicode());
        else
            shown += c;
    }
    return shown;
}

QString inert_header_text(QByteArrayView header_bytes)
{
    // A byte-order mark is bytes like any other here: kept, not dropped.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless
                            | QStringConverter::Flag::ConvertInitialBom);
    // Decoding comes first because hasError() reports on what was decoded.
    const QString decoded = utf8.decode(header_bytes);
    return inert_text(utf8.hasError() ? QString::fromLatin1(header_bytes) : decoded);
}
