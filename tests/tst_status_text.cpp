/*
 * Checks the one-line progress text that status_text builds from a RunProgress and the seconds
 * elapsed. Each row pairs such a state with the exact line expected, and a single test body
 * compares them, with no shop, thread or window involved. The time left is the elapsed time
 * divided by the pages ended, times the pages still to come.
 */
#include "run_progress.h"
#include "status_text.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets QTest keep a RunProgress in a table column; it has to stand at global scope, ahead of the
// first use.
Q_DECLARE_METATYPE(RunProgress)

class TestStatusText : public QObject
{
    Q_OBJECT

private slots:
    void shows_where_the_run_stands_data()
    {
        QTest::addColumn<RunProgress>("progress");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QString>("expected");

        QTest::newRow("before the probe answered")
            << RunProgress {} << qint64(7) << u"Łączę ze sklepem… 00:00:07"_s;
        // With no page ended there is no pace to divide by, so a question mark takes the place of
        // a time.
        QTest::newRow("no page ended yet: no estimate")
            << RunProgress { .total_pages = 30,
                             .written_pages = 0,
                             .failed_pages = 0,
                             .waiting_pages = 2 }
            << qint64(65)
            << u"Strony: 0/30 zapisane | błędne: 0 | czekają na ponowienie: 2 | 00:01:05 | "
               u"zostało: ? | concurrency=0 refused=0"_s;
        // 12 pages ended in 120 s: the 18 left take 180 s at that pace, failed ones counted.
        QTest::newRow("estimate from the pages ended")
            << RunProgress { .total_pages = 30,
                             .written_pages = 10,
                             .failed_pages = 2,
                             .waiting_pages = 1 }
            << qint64(120)
            << u"Strony: 10/30 zapisane | błędne: 2 | czekają na ponowienie: 1 | 00:02:00 | "
               u"zostało: 00:03:00 | concurrency=0 refused=0"_s;
        // One page took 3725 s, so the three left need 11175 s, which is 03:06:15.
        QTest::newRow("hours")
            << RunProgress { .total_pages = 4,
                             .written_pages = 1,
                             .failed_pages = 0,
                             .waiting_pages = 0 }
            << qint64(3725)
            << u"Strony: 1/4 zapisane | błędne: 0 | czekają na ponowienie: 0 | 01:02:05 | "
               u"zostało: 03:06:15 | concurrency=0 refused=0"_s;
        // Four written and one failed make all five ended, so nothing is left and the estimate is
        // zero.
        QTest::newRow("all ended")
            << RunProgress { .total_pages = 5,
                             .written_pages = 4,
                             .failed_pages = 1,
                             .waiting_pages = 0 }
            << qint64(9)
            << u"Strony: 4/5 zapisane | błędne: 1 | czekają na ponowienie: "
               u"0 | 00:00:09 | zostało: 00:00:00 | concurrency=0 refused=0"_s;
        // 120 pages in 20 s leave 180 pages, or 30 s. The 47 refusals don't count as ended pages;
        // rows that leave these two fields out expect 0 for both.
        QTest::newRow("requests in flight and refusals")
            << RunProgress { .total_pages = 300,
                             .written_pages = 120,
                             .failed_pages = 0,
                             .waiting_pages = 0,
                             .concurrency = 10,
                             .refused_requests = 47 }
            << qint64(20)
            << u"Strony: 120/300 zapisane | błędne: 0 | czekają na ponowienie: 0 | 00:00:20 | "
               u"zostało: 00:00:30 | concurrency=10 refused=47"_s;
    }

    void shows_where_the_run_stands()
    {
        QFETCH(RunProgress, progress);
        QFETCH(qint64, elapsed);
        QFETCH(QString, expected);
        QCOMPARE(status_text(progress, std::chrono::seconds(elapsed)), expected);
    }
};

VELMORA_TEST_MAIN(TestStatusText, QCoreApplication)
#include "tst_status_text.moc"
