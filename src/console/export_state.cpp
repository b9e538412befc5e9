/*
 * Turns the state of a download into a small text file and back: a fixed first line, then one
 * key=value pair a line, with page numbers packed into ranges. Writing takes the state as it is,
 * while reading checks the frame, collects the fields in a map and then converts them one by one.
 * Reading gives either a full state or a reason in Polish, not a half-filled state.
 */
#include "export_state.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Compared byte for byte on reading, so changing even one letter makes the states already on disk
// unreadable.
const QByteArray FIRST_LINE = "# velmora-export 1: stan pobierania w tym folderze; nie edytować";
// Far more than any shop has; bounds what a range in a damaged file can make us allocate.
constexpr qint64 MOST_PAGES = 100'000'000;

QString kind_text(ExportState::Kind kind)
{
    return kind == ExportState::Kind::Partial ? u"partial"_s : u"complete"_s;
}

std::optional<qint64> number(const QMap<QString, QString> &fields, const QString &key)
{
    // 18 digits stay below the qint64 limit of about 9.2e18, so the conversion cannot overflow. A
    // missing key gives an empty value, which fails here as a sign or a space does.
    static const QRegularExpression digits(u"^[0-9]{1,18}$"_s);
    const QString value = fields.value(key);
    if (!digits.match(value).hasMatch())
        return std::nullopt;
    return value.toLongLong();
}

ParsedState refused(const QString &why)
{
    return { std::nullopt, why };
}

} // namespace

QString page_ranges(QList<qint64> pages)
{
    // Neighbours can be joined only in sorted order; the list is a copy, so the caller's order is
    // kept. 7, 1, 3, 2 becomes "1-3,7". A repeated page breaks a range instead of vanishing: 4, 4
    // gives "4,4".
    std::sort(pages.begin(), pages.end());
    QStringList ranges;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype last = i;
        while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1)
            ++last;
        ranges.append(last == i ? QString::number(pages[i])
                                : u"%1-%2"_s.arg(pages[i]).arg(pages[last]));
        i = last + 1;
    }
    return ranges.join(u',');
}

std::optional<QList<qint64>> parse_page_ranges(const QString &text)
{
    static const QRegularExpression range(u"^([0-9]{1,18})(?:-([0-9]{1,18}))?$"_s);
    QList<qint64> pages;
    // "0-2,5" gives 0, 1, 2, 5. Empty text is a valid empty list, as page_ranges writes it for no
    // pages; one malformed part refuses the whole text.
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = range.match(part);
        if (!match.hasMatch())
            return std::nullopt;
        const qint64 first = match.captured(1).toLongLong();
        const qint64 last = match.captured(2).isEmpty() ? first : match.captured(2).toLongLong();
        // Must precede the loop that allocates. Counting the pages gathered so far bounds many
        // ranges together, not just each alone.
        if (last < first || last - first + pages.size() > MOST_PAGES)
            return std::nullopt;
        for (qint64 page = first; page <= last; ++page)
            pages.append(page);
    }
    return pages;
}

QByteArray state_text(const ExportState &state)
{
    // One arg() call with all the values fills the places in a single pass, so a "%2" inside the
    // domain is not taken for a place.
    QString text = u"state=%1\ndomain=%2\npages_total=%3\nproduct_bytes=%4\nerror_bytes=%5\n"
                   u"products=%6\nwritten=%7\nfailed=%8\nexit=%9\n"_s.arg(
                       kind_text(state.kind), state.domain, QString::number(state.pages_total),
                       QString::number(state.product_bytes), QString::number(state.error_bytes),
                       QString::number(state.products), page_ranges(state.written_pages),
                       page_ranges(state.failed_pages), QString::number(state.exit_code));
    if (state.landing)
        text += u"landing=%1\n"_s.arg(*state.landing);
    return FIRST_LINE + '\n' + text.toUtf8();
}

ParsedState parse_state(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // takeFirst() also removes the header from the lines parsed below. The closing newline shows
    // that the last line is whole: a number cut short would still read as a smaller one.
    if (lines.isEmpty() || lines.takeFirst() != FIRST_LINE || !text.endsWith('\n'))
        return refused(u"plik stanu nie jest zapisany przez ten program lub jest niepełny"_s);
    QMap<QString, QString> fields;
    for (const QByteArray &line : lines) {
        // Split at the first '=', so a value may contain more of them. Lines without a key are
        // passed over, among them the empty piece after the last newline; of a repeated key the
        // last value counts.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            fields.insert(QString::fromUtf8(line.first(equals)),
                          QString::fromUtf8(line.sliced(equals + 1)));
    }
    ExportState state;
    const QString kind = fields.value(u"state"_s);
    if (kind != kind_text(ExportState::Kind::Partial)
        && kind != kind_text(ExportState::Kind::Complete))
        return refused(u"nieznany rodzaj stanu \"%1\""_s.arg(kind));
    state.kind = kind == kind_text(ExportState::Kind::Partial) ? ExportState::Kind::Partial
                                                               : ExportState::Kind::Complete;
    state.domain = fields.value(u"domain"_s);
    const auto total = number(fields, u"pages_total"_s);
    const auto product_bytes = number(fields, u"product_bytes"_s);
    const auto error_bytes = number(fields, u"error_bytes"_s);
    const auto products = number(fields, u"products"_s);
    const auto exit_code = number(fields, u"exit"_s);
    const auto written = parse_page_ranges(fields.value(u"written"_s));
    const auto failed = parse_page_ranges(fields.value(u"failed"_s));
    // All fields are checked before any optional is dereferenced below.
    if (state.domain.isEmpty() || !total || !product_bytes || !error_bytes || !products
        || !exit_code || !written || !failed)
        return refused(u"plik stanu jest uszkodzony"_s);
    state.pages_total = *total;
    state.product_bytes = *product_bytes;
    state.error_bytes = *error_bytes;
    state.products = *products;
    state.written_pages = *written;
    state.failed_pages = *failed;
    state.exit_code = int(*exit_code);
    // A missing landing is normal and leaves the optional empty; one that is present but not a
    // number refuses the file.
    if (fields.contains(u"landing"_s)) {
        const auto landing = number(fields, u"landing"_s);
        if (!landing)
            return refused(u"plik stanu jest uszkodzony"_s);
        state.landing = int(*landing);
    }
    return { state, {} };
}
