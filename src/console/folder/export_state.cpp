/*
 * Stores what runs left in a folder as key=value text, reads it back and checks that it makes
 * sense. The text holds the state of the export and, beside it, the record of the runs, which can
 * stand alone when there is no export. parse_state judges only the form of the file;
 * state_contradiction then compares page lists and page count, and a caller needs both before
 * relying on the pages.
 */
#include "export_state.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QByteArray FIRST_LINE = "# velmora-export 1: stan pobierania w tym folderze; nie edytować";
// Far more than any shop has; bounds what a range in a damaged file can make us allocate.
constexpr qint64 MOST_PAGES = 100'000'000;

QString kind_text(ExportState::Kind kind)
{
    // These words are the file format: renaming one makes files with the old word unreadable.
    switch (kind) {
    case ExportState::Kind::None:
        return u"none"_s;
    case ExportState::Kind::Partial:
        return u"partial"_s;
    case ExportState::Kind::Complete:
        break;
    }
    return u"complete"_s;
}

std::optional<ExportState::Kind> kind_of(const QString &text)
{
    // Compares with what kind_text writes, so the spelling lives in one place. A new kind has to
    // be added to this list too, or its files are refused.
    for (const ExportState::Kind kind :
         { ExportState::Kind::None, ExportState::Kind::Partial, ExportState::Kind::Complete }) {
        if (text == kind_text(kind))
            return kind;
    }
    return std::nullopt;
}

// With its offset from UTC, so that a reader in another time zone, or after a change to
// summer time, reads the same moment.
QString date_text(const QDateTime &date)
{
    // A local time alone would be written without an offset; the conversion makes the text end in
    // one such as +02:00. Qt::ISODate keeps whole seconds, so a date read back may differ from the
    // one in memory by a fraction.
    return date.isValid() ? date.toOffsetFromUtc(date.offsetFromUtc()).toString(Qt::ISODate)
                          : QString();
}

// Empty is no date; anything else must be one.
std::optional<QDateTime> date_of(const QString &text)
{
    // The optional returned here holds a value, an invalid QDateTime, and so differs from the
    // nullopt of a malformed date.
    if (text.isEmpty())
        return QDateTime();
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

QByteArray runs_text(const ExportState::RunRecord &runs)
{
    // All four lines are written even when empty: an invalid date becomes "run_started=", which
    // date_of reads back as no date. A summary has to be a single line, because a line break would
    // end its field.
    return u"run_started=%1\nrun_summary=%2\nearlier_summary=%3\nexport_replaced=%4\n"_s
        .arg(date_text(runs.started), runs.summary, runs.earlier_summary,
             date_text(runs.export_replaced))
        .toUtf8();
}

std::optional<ExportState::RunRecord> runs_of(const QMap<QString, QString> &fields)
{
    const auto started = date_of(fields.value(u"run_started"_s));
    const auto replaced = date_of(fields.value(u"export_replaced"_s));
    // Only a malformed date refuses the record. Missing fields come out of the map as empty text,
    // so a file without these lines gives an empty record.
    if (!started || !replaced)
        return std::nullopt;
    return ExportState::RunRecord { .started = *started,
                                    .summary = fields.value(u"run_summary"_s),
                                    .earlier_summary = fields.value(u"earlier_summary"_s),
                                    .export_replaced = *replaced };
}

std::optional<qint64> number(const QMap<QString, QString> &fields, const QString &key)
{
    // Digits only, at most 18: "-1", "+5" and an empty value are refused, and the largest accepted
    // number still fits in qint64.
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
    // Sorting brings consecutive pages together: 45, 43, 44, 9 becomes "9,43-45". Both page lists
    // of a state go through here, so their original order is not kept in the file.
    std::sort(pages.begin(), pages.end());
    QStringList ranges;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype last = i;
        while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1)
            ++last;
        // A page standing alone is written without a dash, which is why the second number is
        // optional for the parser.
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
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = range.match(part);
        if (!match.hasMatch())
            return std::nullopt;
        const qint64 first = match.captured(1).toLongLong();
        const qint64 last = match.captured(2).isEmpty() ? first : match.captured(2).toLongLong();
        // "5-3" is refused as reversed. The size is tested before the pages are appended, with
        // those of earlier parts included, so a damaged "0-999999999999" costs no memory.
        if (last < first || last - first + pages.size() > MOST_PAGES)
            return std::nullopt;
        // Pages are appended as they are listed, repeats included; finding those is left to
        // state_contradiction.
        for (qint64 page = first; page <= last; ++page)
            pages.append(page);
    }
    return pages;
}

QByteArray state_text(const ExportState &state)
{
    QString text = u"state=%1\ndomain=%2\npages_total=%3\nproduct_bytes=%4\nerror_bytes=%5\n"
                   u"products=%6\nwritten=%7\nfailed=%8\nexit=%9\n"_s.arg(
                       kind_text(state.kind), state.domain, QString::number(state.pages_total),
                       QString::number(state.product_bytes), QString::number(state.error_bytes),
                       QString::number(state.products), page_ranges(state.written_pages),
                       page_ranges(state.failed_pages), QString::number(state.exit_code));
    if (state.landing)
        text += u"landing=%1\n"_s.arg(*state.landing);
    // Written for each kind, None included. The place of the runs' lines does not matter to
    // parse_state, which looks fields up by key.
    return FIRST_LINE + '\n' + text.toUtf8() + runs_text(state.runs);
}

ParsedState parse_state(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.takeFirst() != FIRST_LINE || !text.endsWith('\n'))
        return refused(u"plik stanu nie jest zapisany przez ten program lub jest niepełny"_s);
    QMap<QString, QString> fields;
    for (const QByteArray &line : lines) {
        // The first '=' ends the key, so a summary line with its own name=value fields comes back
        // whole.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            fields.insert(QString::fromUtf8(line.first(equals)),
                          QString::fromUtf8(line.sliced(equals + 1)));
    }
    ExportState state;
    const std::optional<ExportState::Kind> kind = kind_of(fields.value(u"state"_s));
    if (!kind)
        return refused(u"nieznany rodzaj stanu \"%1\""_s.arg(fields.value(u"state"_s)));
    state.kind = *kind;
    // Read before the kind is looked at further, because the record belongs to all three kinds.
    const std::optional<ExportState::RunRecord> runs = runs_of(fields);
    if (!runs)
        return refused(u"plik stanu jest uszkodzony"_s);
    state.runs = *runs;
    // Without an export the domain may be empty, which the check below would refuse. The other
    // fields stay at their defaults even if the file has values for them.
    if (state.kind == ExportState::Kind::None)
        return { state, {} };
    state.domain = fields.value(u"domain"_s);
    const auto total = number(fields, u"pages_total"_s);
    const auto product_bytes = number(fields, u"product_bytes"_s);
    const auto error_bytes = number(fields, u"error_bytes"_s);
    const auto products = number(fields, u"products"_s);
    const auto exit_code = number(fields, u"exit"_s);
    const auto written = parse_page_ranges(fields.value(u"written"_s));
    const auto failed = parse_page_ranges(fields.value(u"failed"_s));
    // A number that is missing or malformed refuses the whole file, so no default of 0 can pass
    // for a size that was read.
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
    // Presence matters as much as the value: a set landing, even 0, means the files were being
    // renamed over the export.
    if (fields.contains(u"landing"_s)) {
        const auto landing = number(fields, u"landing"_s);
        if (!landing)
            return refused(u"plik stanu jest uszkodzony"_s);
        state.landing = int(*landing);
    }
    return { state, {} };
}

QString state_contradiction(const ExportState &state)
{
    if (state.pages_total > MOST_PAGES)
        return u"liczba stron %1 jest większa, niż ma jakikolwiek sklep"_s.arg(state.pages_total);
    // One set for both lists, so a page that is both written and failed is caught just like one
    // listed twice in the same list.
    QSet<qint64> ended;
    for (const QList<qint64> *pages : { &state.written_pages, &state.failed_pages }) {
        for (const qint64 page : *pages) {
            // Pages count from 0: with a total of 45 the last valid page is 44.
            if (page >= state.pages_total)
                return u"strona %1 leży poza liczbą stron %2"_s.arg(page).arg(state.pages_total);
            if (ended.contains(page))
                return u"strona %1 jest zapisana dwa razy"_s.arg(page);
            ended.insert(page);
        }
    }
    // The pages in the set are distinct and below the total, so equal counts mean that none is
    // missing. With a total of 45, 44 ended pages contradict a complete run but are normal for a
    // partial one.
    if (state.kind == ExportState::Kind::Complete && ended.size() != state.pages_total)
        return u"zakończone pobieranie ma %1 z %2 stron"_s.arg(ended.size()).arg(state.pages_total);
    return {};
}
