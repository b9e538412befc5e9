/*
 * Builds the text that other programs read: the key=value line that closes a run, and command
 * lines quoted for a shell. A command in the resume field goes through both quotings, first the
 * shell's single quotes and then the field's double quotes.
 */
#include "run_summary.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString field_value(QString value)
{
    // An empty value does not match either and is written as "", so the key keeps a visible value.
    static const QRegularExpression plain(u"^[^\\s\"\\\\]+$"_s);
    if (plain.match(value).hasMatch())
        return value;
    // Backslashes are doubled first; the other way round, those added before the quotes would be
    // doubled too. The value a"b becomes "a\"b".
    value.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
    // A line break inside a field would split the line a monitor reads.
    value.replace(u"\n"_s, u"\\n"_s).replace(u"\r"_s, u"\\r"_s);
    return u"\""_s + value + u"\""_s;
}

QString seconds_text(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0, 'f', 1);
}

} // namespace

QString summary_line(const RunSummary &summary)
{
    // With a fixed offset Qt::ISODate writes it out, such as +02:00; a plain local time would
    // carry none.
    const QDateTime started = summary.started.toOffsetFromUtc(summary.started.offsetFromUtc());
    QStringList fields {
        u"date="_s + started.toString(Qt::ISODate),
        u"domain="_s + field_value(summary.domain),
        u"mode="_s + summary.mode,
        u"pages_total=%1"_s.arg(summary.pages_total),
        u"pages_written=%1"_s.arg(summary.pages_written),
        u"pages_failed=%1"_s.arg(summary.pages_failed),
        u"products=%1"_s.arg(summary.products),
        u"duration_s="_s + seconds_text(summary.duration),
        u"concurrency=%1"_s.arg(summary.concurrency),
        u"refused=%1"_s.arg(summary.refused),
        u"exit=%1"_s.arg(summary.exit_code),
        summary.export_replaced ? u"export=replaced"_s : u"export=kept"_s,
    };
    if (!summary.resume.isEmpty())
        fields.append(u"resume="_s + field_value(summary.resume));
    return u"velmora-export summary "_s + fields.join(u' ');
}

QString shell_command(const QStringList &arguments)
{
    static const QRegularExpression safe(u"^[A-Za-z0-9_./:=@,+-]+$"_s);
    QStringList quoted;
    // Nothing can be escaped inside '...', so a single quote closes the quoting, follows as \' and
    // opens it again: it's becomes 'it'\''s'. An empty argument becomes ''.
    for (const QString &argument : arguments)
        quoted.append(safe.match(argument).hasMatch()
                          ? argument
                          : u"'"_s + QString(argument).replace(u"'"_s, u"'\\''"_s) + u"'"_s);
    return quoted.join(u' ');
}
