/*
 * Runs PagePool on small page tasks that need no network and checks which pages run, on how many
 * threads, in what order results come back, and what a stop, a shutdown or an exception does. The
 * setup given to a pool runs on the worker's own thread and returns the task for its pages, while
 * the test thread draws results with take() until it gives nothing. Journal collects what the
 * workers did, and the main test reads it after the pool's scope has closed.
 */
#include "page_pool.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QSet>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A page that succeeded, its number as its log line, which take_all checks.
PageResult succeeded(qint64 page)
{
    return { .end = PageEnd::Fetched, .log_msg = QString::number(page) };
}

// What the workers did, recorded from their threads.
struct Journal
{
    // Guards the list, both sets and the setup count. The two atomics are updated without it.
    std::mutex mutex;
    QList<qint64> started;
    QSet<Qt::HANDLE> setup_threads;
    QSet<Qt::HANDLE> page_threads;
    int setups = 0;
    std::atomic<int> running { 0 };
    // The highest value running has reached, which shows whether more pages ever ran at once than
    // there are workers.
    std::atomic<int> most_running { 0 };

    // Gives the pool a setup that notes its thread and returns a page task which records the page,
    // runs body if there is one, and succeeds. Both lambdas hold this, so a Journal must be
    // declared before its pool and outlive it.
    PagePool::WorkerSetup setup(const std::function<void(qint64)> &body = {})
    {
        return [this, body] {
            {
                std::lock_guard lock(mutex);
                ++setups;
                setup_threads.insert(QThread::currentThreadId());
            }
            return [this, body](qint64 page, const PageTurn &) {
                const int now = ++running;
                int most = most_running;
                // Keeps the maximum without a lock. A failed exchange reloads most: with now at 3
                // and most at 2, if another thread has just stored 4, most becomes 4 and the loop
                // ends.
                while (now > most && !most_running.compare_exchange_weak(most, now)) { }
                {
                    // The lock is released before body runs. A body may wait for other workers to
                    // start their pages, and they need this mutex to record them, so holding it
                    // would deadlock.
                    std::lock_guard lock(mutex);
                    started.append(page);
                    page_threads.insert(QThread::currentThreadId());
                }
                if (body)
                    body(page);
                --running;
                return succeeded(page);
            };
        };
    }
};

// Drains the pool and returns the pages in the order their results came. A bad result ends the
// process through qFatal, because QCOMPARE normally leaves by a plain return, which a function
// returning a list cannot use.
QList<qint64> take_all(PagePool &pool)
{
    QList<qint64> taken;
    while (const std::optional<CompletedPage> done = pool.take()) {
        if (done->result.end == PageEnd::Crashed)
            qFatal("unexpected failure: %s", qPrintable(done->result.log_msg));
        if (done->result.log_msg != QString::number(done->page))
            qFatal("page %lld came back with the result of %s", done->page,
                   qPrintable(done->result.log_msg));
        taken.append(done->page);
    }
    return taken;
}

// Pages 0 to count - 1, or an empty list when count is zero or negative.
QList<qint64> ascending(qint64 count)
{
    QList<qint64> pages;
    for (qint64 i = 0; i < count; ++i)
        pages.append(i);
    return pages;
}

} // namespace

class TestPagePool : public QObject
{
    Q_OBJECT

private slots:
    void runs_every_page_once_data()
    {
        QTest::addColumn<qint64>("pages");
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("expected_threads");

        // The threads expected are the smaller of pages and workers, and none for a count of zero
        // or below: 3 pages with 20 workers give 3 threads.
        QTest::newRow("no pages") << qint64(0) << 4 << 0;
        QTest::newRow("negative page count") << qint64(-3) << 4 << 0;
        QTest::newRow("more workers than pages") << qint64(3) << 20 << 3;
        QTest::newRow("one worker") << qint64(10) << 1 << 1;
        QTest::newRow("many workers, many pages") << qint64(2000) << 64 << 64;
    }

    void runs_every_page_once()
    {
        QFETCH(qint64, pages);
        QFETCH(int, workers);
        QFETCH(int, expected_threads);

        Journal journal;
        // Every worker holds its first page until all have started one, so each gets a thread.
        std::atomic<int> first_pages { 0 };
        QList<qint64> taken;
        {
            // Pages below expected_threads spin until that many have started. For 3 pages, pages
            // 0, 1 and 2 must be under way together, so a pool with too few threads would hang
            // here rather than fail a comparison.
            PagePool pool(pages, workers, journal.setup([&](qint64 page) {
                if (page < expected_threads) {
                    ++first_pages;
                    while (first_pages < expected_threads)
                        QThread::yieldCurrentThread();
                }
            }));
            QCOMPARE(pool.worker_count(), expected_threads);
            taken = take_all(pool);
        }
        QList<qint64> sorted = taken;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, ascending(std::max<qint64>(pages, 0)));
        QCOMPARE(journal.setups, expected_threads);
        QCOMPARE(journal.setup_threads.size(), expected_threads);
        // Equal sets mean that the threads which ran the setups are the ones which ran the pages.
        QCOMPARE(journal.page_threads, journal.setup_threads);
        QVERIFY(journal.most_running <= expected_threads);
        // No worker starts a second page before every worker has started its first, so the
        // first pages started are the lowest ones.
        QList<qint64> first_started = journal.started.first(expected_threads);
        std::sort(first_started.begin(), first_started.end());
        QCOMPARE(first_started, ascending(expected_threads));
        // A lone worker finishes pages in the order it starts them, so here the unsorted list must
        // already ascend.
        if (workers == 1)
            QCOMPARE(taken, ascending(pages));
    }

    void gives_results_in_completion_order()
    {
        // Page 0 ends only after the download side has taken page 1.
        std::promise<void> page_1_taken;
        // The page body is stored in a std::function, which needs a copyable lambda. A
        // shared_future can be copied into it, a plain future cannot.
        std::shared_future<void> released = page_1_taken.get_future().share();
        Journal journal;
        // Two workers are needed: one is held on page 0 while the other delivers page 1. With a
        // single worker, the first take() would wait for ever.
        PagePool pool(2, 2, journal.setup([released](qint64 page) {
            if (page == 0)
                released.wait();
        }));

        std::optional<CompletedPage> first = pool.take();
        QVERIFY(first);
        QCOMPARE(first->page, qint64(1));
        page_1_taken.set_value();
        std::optional<CompletedPage> second = pool.take();
        QVERIFY(second);
        QCOMPARE(second->page, qint64(0));
        QVERIFY(!pool.take());
    }

    // After a failure nothing more is asked for: the pages under way end, no other starts,
    // and what they give is dropped.
    void shut_down_starts_no_page_and_drops_the_results()
    {
        Journal journal;
        std::atomic<int> ended { 0 };
        PagePool pool(300, 4, journal.setup([&](qint64) { ++ended; }));
        QVERIFY(pool.take());
        pool.shut_down();
        // The bodies return at once, so a count below 300 means that shut_down() left pages
        // unstarted.
        QVERIFY2(ended.load() < 300, qPrintable(QString::number(ended.load())));
        QVERIFY(!pool.take());
    }

    // Counted from the request on: until it lands, the other workers may start any number of
    // pages, however short the moment a busy machine stretches. After it, each worker may still
    // begin the one page it claimed just before.
    void a_stop_request_starts_no_further_page()
    {
        constexpr int WORKERS = 3;
        // The source and both counters are declared before the pool, so they outlive the worker
        // threads that refer to them.
        std::stop_source stop;
        std::atomic<int> started { 0 };
        std::atomic<int> begun_after_the_request { 0 };
        PagePool pool(
            1000, WORKERS,
            [&] {
                return PagePool::PageTask([&](qint64 page, const PageTurn &) {
                    // Tested before the request can be made below, so the page that makes it does
                    // not count itself. Increments are atomic, so exactly one page sees started
                    // reach 5.
                    if (stop.stop_requested())
                        ++begun_after_the_request;
                    if (++started == 5)
                        stop.request_stop();
                    return succeeded(page);
                });
            },
            stop.get_token());
        int taken = 0;
        while (pool.take())
            ++taken;
        // Unlike shut_down(), a stop request drops nothing: each page that was started still comes
        // back through take().
        QCOMPARE(taken, started.load());
        QVERIFY(started.load() < 1000);
        QVERIFY2(begun_after_the_request.load() <= WORKERS,
                 qPrintable(QString::number(begun_after_the_request.load())));
    }

    void runs_a_list_of_pages_in_its_order()
    {
        Journal journal;
        // One worker makes the order certain, and 7, 3, 12 would expose a pool that sorted its
        // pages or counted from zero.
        PagePool pool(QList<qint64> { 7, 3, 12 }, 1, journal.setup({}));
        QList<qint64> pages;
        while (std::optional<CompletedPage> done = pool.take())
            pages << done->page;
        QCOMPARE(pages, QList<qint64>({ 7, 3, 12 }));
    }

    void reports_a_task_that_throws_and_goes_on()
    {
        PagePool pool(6, 2, [] {
            return [](qint64 page, const PageTurn &) -> PageResult {
                if (page == 3)
                    throw std::runtime_error("page three broke");
                return succeeded(page);
            };
        });
        QList<qint64> pages;
        QString failure;
        while (std::optional<CompletedPage> done = pool.take()) {
            pages.append(done->page);
            if (done->result.end == PageEnd::Crashed)
                failure = done->result.log_msg;
        }
        std::sort(pages.begin(), pages.end());
        // The page that threw still comes back, as a Crashed result carrying its number, so all
        // six pages are accounted for.
        QCOMPARE(pages, ascending(6));
        QCOMPARE(failure, u"strona 3: page three broke"_s);
    }

    void reports_a_worker_that_cannot_set_up()
    {
        std::atomic<int> setups { 0 };
        PagePool pool(5, 2, [&setups]() -> PagePool::PageTask {
            // Both workers may be in setup at once, hence the atomic. Whichever counts first
            // fails, and the other goes on to run all five pages.
            if (++setups == 1)
                throw std::runtime_error("no connection");
            return [](qint64 page, const PageTurn &) {
                return succeeded(page);
            };
        });
        int pages = 0;
        QStringList failures;
        while (std::optional<CompletedPage> done = pool.take()) {
            // A failed setup comes out of take() as a result of its own, so the loop sees six: one
            // failure and five pages.
            if (done->result.end == PageEnd::Crashed)
                failures.append(done->result.log_msg);
            else
                ++pages;
        }
        QCOMPARE(failures, QStringList { u"wątek pobierania nie wystartował: no connection"_s });
        QCOMPARE(pages, 5);
    }
};

VELMORA_TEST_MAIN(TestPagePool, QCoreApplication)
#include "tst_page_pool.moc"
