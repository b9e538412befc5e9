#include "record_time.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTest>

using namespace Qt::StringLiterals;
using std::chrono::microseconds;
using std::chrono::system_clock;

class TestRecordTime : public QObject
{
    Q_OBJECT

private slots:
    void formats_local_time_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");

        const QDateTime morning(QDate(2026, 3, 5), QTime(7, 8, 9));
        const QDateTime evening(QDate(2026, 12, 31), QTime(23, 59, 59));
        QTest::newRow("zero micros: no fraction")
            << morning << qint64(0) << u"2026-03-05 07:08:09"_s;
        QTest::newRow("leading zeros") << morning << qint64(42) << u"2026-03-05 07:08:09.000042"_s;
        QTest::newRow("whole milliseconds")
            << morning << qint64(123000) << u"2026-03-05 07:08:09.123000"_s;
        QTest::newRow("24-hour clock, last micro")
            << evening << qint64(999999) << u"2026-12-31 23:59:59.999999"_s;
        QTest::newRow("before 1970") << QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40))
                                     << qint64(500000) << u"1969-07-20 20:17:40.500000"_s;
    }

    void formats_local_time()
    {
        QFETCH(QDateTime, local);
        QFETCH(qint64, micros);
        QFETCH(QString, expected);

        const system_clock::time_point time
            = system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()))
            + microseconds(micros);
        QCOMPARE(error_record_time(time), expected);
    }
};

VELMORA_TEST_MAIN(TestRecordTime, QCoreApplication)
#include "tst_record_time.moc"
