// What a run tells a front end beyond its four signals: each page as it reached its file, and
// why the probe failed. The window's lines stay as they were.
#include "downloader_thread.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "shop_script.h"
#include "temporary_working_dir.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;

namespace {

// Asks the file system through a new QFile, so no open handle's buffer has a say; a missing file
// gives 0.
qint64 size_of(const QString &path)
{
    return QFile(path).size();
}

} // namespace

// Runs DownloaderThread without a window. The main thread blocks in wait(), so no events are
// delivered there during a run; signals are caught by direct connections or by QSignalSpy, which
// records in the emitting thread, and results are read after wait() returns.
class TestRunReports : public QObject
{
    Q_OBJECT

private slots:
    // Every page once, in the order of its write, with its products and the files' sizes after
    // it; the last sizes are the files' on disk.
    void each_stored_page_is_reported_with_the_file_sizes()
    {
        fakeshop::Catalogue catalogue;
        catalogue.page_count = 6;
        catalogue.products_per_page = 4;
        FakeShop shop(catalogue);
        // Fifteen failures use up all of page 2's attempts, so it is reported as stored without
        // success.
        shop.script(2, failing_replies(15, 500));
        const TemporaryWorkingDir dir;
        QVERIFY(dir.entered());
        FakeClock clock;
        QList<StoredPage> stored;
        {
            DownloaderThread thread(shop.domain(), u"klucz"_s, 3, fake_clock_environment(clock));
            // Direct, so the lambda runs in the emitting thread at the moment of the report. A
            // queued call would sit undelivered while this thread blocks in wait().
            connect(
                &thread, &DownloaderThread::page_stored, this,
                [&](const StoredPage &page) { stored.append(page); }, Qt::DirectConnection);
            thread.start();
            QVERIFY(thread.wait(QDeadlineTimer(std::chrono::minutes(1))));
            QCOMPARE(thread.run_end(), RunEnd::Finished);
        }
        QCOMPARE(stored.size(), 6);
        // A set hides duplicates, so it proves "each page once" only together with the size check
        // above.
        QSet<qint64> pages;
        qint64 products = 0;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            pages.insert(stored[i].page);
            products += stored[i].products;
            QCOMPARE(stored[i].success, stored[i].page != 2);
            if (i > 0) {
                // Equal sizes are allowed, as a page need not add to both files: a failed one
                // brings no products.
                QVERIFY(stored[i].product_file_bytes >= stored[i - 1].product_file_bytes);
                QVERIFY(stored[i].error_file_bytes >= stored[i - 1].error_file_bytes);
            }
        }
        QCOMPARE(pages, QSet<qint64>({ 0, 1, 2, 3, 4, 5 }));
        // Five good pages of four products make 20, so the failed page must add nothing to the
        // sum.
        QCOMPARE(products, 5 * 4);
        QCOMPARE(stored.last().product_file_bytes, size_of(u"produkty_pobrane.csv"_s));
        QCOMPARE(stored.last().error_file_bytes, size_of(u"bledy_pobierania.csv"_s));
    }

    // The flag cuts the attempts to one for 401 and 403 only; a 503 says nothing about the key and
    // is still tried three times.
    void a_failed_probe_says_why_while_its_error_line_stays_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ends_on_refused_key");
        QTest::addColumn<int>("attempts");
        QTest::newRow("401, the window's three attempts") << 401 << false << 3;
        QTest::newRow("401 with the refusal reported: one attempt") << 401 << true << 1;
        QTest::newRow("403 with the refusal reported: one attempt") << 403 << true << 1;
        QTest::newRow("503 with the refusal reported: three attempts") << 503 << true << 3;
    }

    void a_failed_probe_says_why_while_its_error_line_stays()
    {
        QFETCH(int, status);
        QFETCH(bool, ends_on_refused_key);
        QFETCH(int, attempts);
        FakeShop shop;
        // Three failures are scripted even where one attempt is expected, so a needless retry
        // would fail too and show up in the request count.
        shop.script(0, failing_replies(3, status));
        FakeClock clock;
        RunEnvironment environment = fake_clock_environment(clock);
        environment.probe_ends_on_refused_key = ends_on_refused_key;
        DownloaderThread thread(shop.domain(), u"zły-klucz"_s, 1, environment);
        QSignalSpy errors(&thread, &DownloaderThread::error_signal);
        thread.start();
        QVERIFY(thread.wait(QDeadlineTimer(std::chrono::minutes(1))));
        QCOMPARE(thread.run_end(), RunEnd::ConnectionError);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), u"Błąd połączenia! Sprawdź domenę i klucz."_s);
        // The signal's text is the same for every status; the reason, with the status number in
        // it, is kept apart in probe_failure().
        QVERIFY2(thread.probe_failure().contains(QString::number(status)),
                 qPrintable(thread.probe_failure()));
        QCOMPARE(thread.probe_status(), std::optional(status));
        // Counts every request the shop got, so it also shows that no page was asked for after the
        // failed probe.
        QCOMPARE(shop.requests().size(), attempts);
    }

    // The window gets its "Brak towarów." line and finished_signal; the run's end tells a front
    // end this case apart from a finished run, and no file is written.
    void no_products_is_a_run_end_of_its_own()
    {
        FakeShop shop;
        // The argument is JSON text, so this is the number 0 and not a string.
        shop.set_results_number_page("0");
        const TemporaryWorkingDir dir;
        QVERIFY(dir.entered());
        FakeClock clock;
        DownloaderThread thread(shop.domain(), u"klucz"_s, 1, fake_clock_environment(clock));
        QSignalSpy lines(&thread, &DownloaderThread::log_signal);
        QSignalSpy finished(&thread, &DownloaderThread::finished_signal);
        thread.start();
        QVERIFY(thread.wait(QDeadlineTimer(std::chrono::minutes(1))));
        QCOMPARE(thread.run_end(), RunEnd::NoProducts);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(lines.last().first().toString(), u"Brak towarów."_s);
        QVERIFY(!QFile::exists(u"produkty_pobrane.csv"_s));
    }
};

// The tests use no widgets, so a QCoreApplication is enough.
VELMORA_TEST_MAIN(TestRunReports, QCoreApplication)
#include "tst_run_reports.moc"
