/*
 * Turns a folder's state file and the kernel's lock table into one verdict with the lines that
 * explain it. show_folder_status gathers the inputs and prints the result, while folder_status
 * decides from its arguments alone. The decision goes through the cases in order, and the first
 * that fits wins: no record, a run that died, no finished run yet, an export too old, then the
 * last exit code.
 */
#include "folder_status.h"

#include "clock.h"
#include "folder_lock.h"
#include "write_all.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace Qt::StringLiterals;

namespace {

// A state file is a few lines and two lists of page ranges.
constexpr qint64 STATE_LIMIT_BYTES = 16 << 20;

std::optional<int> exit_code_in(const QString &summary)
{
    // The space before and the space or end after make this match a whole field: " exit=1 " gives
    // 1, while " last_exit=1" and " exit=1s" give nothing.
    static const QRegularExpression field(u" exit=(\\d+)( |$)"_s);
    const QRegularExpressionMatch match = field.match(summary);
    return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
}

QString date_text(const QDateTime &date)
{
    // Qt prints a local time in ISO form without its offset; a fixed offset from UTC makes it
    // print one, such as +02:00.
    return date.toOffsetFromUtc(date.offsetFromUtc()).toString(Qt::ISODate);
}

FolderStatus status(StatusCode code, const QString &headline, const QStringList &details)
{
    QString text = u"VELMORA-EXPORT %1 - %2\n"_s.arg(status_word(code), headline);
    for (const QString &line : details)
        text += line + u"\n"_s;
    return { code, text };
}

// Looking at the lock must not take it, not even shared for a moment: a run starting then
// would be refused as if the folder were busy. The kernel lists every flock(2) in /proc/locks.
bool lock_is_held(const QString &lock_path)
{
    struct stat file
    {
    };
    if (::stat(QFile::encodeName(lock_path).constData(), &file) != 0)
        return false;
    QFile locks(u"/proc/locks"_s);
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF", the device in hex.
    const QByteArray inode = u"%1:%2:%3"_s.arg(major(file.st_dev), 2, 16, QChar(u'0'))
                                 .arg(minor(file.st_dev), 2, 16, QChar(u'0'))
                                 .arg(file.st_ino)
                                 .toLatin1();
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The size check covers the empty piece after the last line end. A process still waiting
        // for a lock has "->" as its second field, so only holders match.
        if (fields.size() > 5 && fields[1] == "FLOCK" && fields[5] == inode)
            return true;
    }
    return false;
}

std::optional<ExportState::RunRecord> runs_in(const QString &state_path)
{
    QFile file(state_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const ParsedState parsed = parse_state(file.read(STATE_LIMIT_BYTES));
    // A record without a valid start counts as none, so folder_status can print the start of a
    // dead run unchecked.
    if (!parsed.state || !parsed.state->runs.started.isValid())
        return std::nullopt;
    return parsed.state->runs;
}

} // namespace

FolderStatus folder_status(const std::optional<ExportState::RunRecord> &runs, bool run_under_way,
                           const QDateTime &now, std::optional<std::chrono::seconds> max_age)
{
    QStringList details;
    if (run_under_way)
        details.append(u"Pobieranie trwa."_s);
    if (!runs)
        return status(StatusCode::Unknown, u"w folderze nie ma zapisu żadnego pobierania"_s,
                      details);
    // record_start clears the summary and record_end fills it in, so an empty one with the lock
    // free means the run never reached its end.
    const bool died = !run_under_way && runs->summary.isEmpty();
    const QString last = runs->summary.isEmpty() ? runs->earlier_summary : runs->summary;
    if (!last.isEmpty())
        details.append(u"Ostatnie zakończone: "_s + last);
    details.append(runs->export_replaced.isValid()
                       ? u"Eksport z %1."_s.arg(date_text(runs->export_replaced))
                       : u"Żadne pobieranie nie zapisało jeszcze eksportu."_s);
    if (died)
        return status(StatusCode::Critical,
                      u"pobieranie rozpoczęte %1 urwało się bez końca (zabite, brak pamięci lub "
                      u"prądu)"_s.arg(date_text(runs->started)),
                      details);
    const std::optional<int> exit_code = exit_code_in(last);
    // A dead run has returned above, so an empty `last` here means a run is under way and none
    // finished before it.
    if (!exit_code)
        return status(StatusCode::Unknown, u"trwa pierwsze pobieranie w tym folderze"_s, details);
    const StatusCode verdict = status_after_run(*exit_code);
    // Age never softens a Critical verdict, and an export never replaced counts as too old. With a
    // limit of 3600, an age of 3600 s passes and 3601 s warns.
    if (verdict != StatusCode::Critical && max_age
        && (!runs->export_replaced.isValid()
            || runs->export_replaced.secsTo(now) > max_age->count()))
        return status(StatusCode::Warning,
                      u"eksport starszy niż --max-age (%1 s)"_s.arg(max_age->count()), details);
    return status(verdict, u"ostatnie pobieranie zakończyło się kodem %1"_s.arg(*exit_code),
                  details);
}

StatusCode show_folder_status(const QString &output_dir,
                              std::optional<std::chrono::seconds> max_age, const Clock &clock,
                              int output_fd)
{
    const QDir folder(output_dir.isEmpty() ? QDir::currentPath() : output_dir);
    const FolderStatus shown
        = folder_status(runs_in(folder.filePath(STATE_FILENAME)),
                        lock_is_held(folder.filePath(LOCK_FILENAME)), clock.local_now(), max_age);
    write_all(output_fd, shown.text.toUtf8());
    return shown.code;
}
