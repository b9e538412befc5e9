/*
 * Renders a run's progress counters as one line, with the time so far and a linear estimate of the
 * rest.
 */
#include "status_text.h"

#include "run_progress.h"

using namespace Qt::StringLiterals;

namespace {

QString clock_text(std::chrono::seconds duration)
{
    // 3725 seconds give 01:02:05. Hours do not wrap into days: 100 hours give 100:00:00.
    const qint64 seconds = duration.count();
    return u"%1:%2:%3"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString remaining_text(const RunProgress &progress, std::chrono::seconds elapsed)
{
    // Failed pages count as ended too, and with none ended there is no pace to divide by.
    const qint64 ended = progress.written_pages + progress.failed_pages;
    if (ended == 0)
        return u"?"_s;
    const qint64 left = std::max<qint64>(progress.total_pages - ended, 0);
    // Multiplied before the integer division to keep precision: 50 pages ended in 100 s with 150
    // left give 100 * 150 / 50 = 300 s, shown as 00:05:00.
    return clock_text(std::chrono::seconds(elapsed.count() * left / ended));
}

} // namespace

QString status_text(const RunProgress &progress, std::chrono::seconds elapsed)
{
    if (progress.total_pages == 0)
        return u"Łączę ze sklepem… %1"_s.arg(clock_text(elapsed));
    return u"Strony: %1/%2 zapisane | błędne: %3 | czekają na ponowienie: %4 | %5 | zostało: %6"
           u" | concurrency=%7 refused=%8"_s.arg(progress.written_pages)
               .arg(progress.total_pages)
               .arg(progress.failed_pages)
               .arg(progress.waiting_pages)
               .arg(clock_text(elapsed), remaining_text(progress, elapsed))
               .arg(progress.concurrency)
               .arg(progress.refused_requests);
}
