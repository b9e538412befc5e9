#include "record_time.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

QString error_record_time(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // floor, not a cast: before 1970 a cast would round the seconds towards zero.
    const auto seconds = floor<std::chrono::seconds>(time);
    const qint64 micros = duration_cast<microseconds>(time - seconds).count();
    QString whole = QDateTime::fromSecsSinceEpoch(seconds.time_since_epoch().count())
                        .toString(u"yyyy-MM-dd HH:mm:ss"_s);
    if (micros == 0)
        return whole;
    return u"%1.%2"_s.arg(whole).arg(micros, 6, 10, QLatin1Char('0'));
}
