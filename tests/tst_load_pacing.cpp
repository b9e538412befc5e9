// A run that paces its requests to the shop, as the console program's do, against a stand-in
// shop that limits the requests it answers at once. Where a figure must hold exactly, the shop
// holds the first answers until the test has seen the window they leave, so nothing here
// depends on how fast the machine is.
#include "downloader_thread.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "temporary_working_dir.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using fakeshop::ConcurrencyLimit;
using fakeshop::FakeShop;
using fakeshop::Reply;

using Waits = QList<std::chrono::milliseconds>;

namespace {

constexpr int PRODUCTS_PER_PAGE = 2;

// What a run said and wrote, recorded from its threads.
struct Journal
{
    std::mutex mutex;
    QStringList warnings;
    QStringList page_lines;
    qint64 products = 0;
};

class PacedRun
{
public:
    PacedRun(const FakeShop &shop, int workers)
        : m_thread(shop.domain(), u"test-key"_s, workers,
                   // Held answers are silences that last as long as the test takes to look at
                   // them.
                   fake_clock_environment(m_clock, 10min), paced())
    {
        QObject::connect(
            &m_thread, &DownloaderThread::warning_signal, &m_thread,
            [this](const QString &line) {
                std::lock_guard lock(m_journal.mutex);
                m_journal.warnings << line;
            },
            Qt::DirectConnection);
        QObject::connect(
            &m_thread, &DownloaderThread::page_stored, &m_thread,
            [this](const StoredPage &page) {
                std::lock_guard lock(m_journal.mutex);
                m_journal.products += page.products;
            },
            Qt::DirectConnection);
        QObject::connect(
            &m_thread, &DownloaderThread::log_signal, &m_thread,
            [this](const QString &line) {
                std::lock_guard lock(m_journal.mutex);
                if (line.contains(u"[STRONA "_s))
                    m_journal.page_lines << line;
            },
            Qt::DirectConnection);
        m_thread.start();
    }

    ~PacedRun() { m_thread.wait(); }
    PacedRun(const PacedRun &) = delete;
    PacedRun &operator=(const PacedRun &) = delete;

    bool ended() { return m_thread.wait(QDeadlineTimer(std::chrono::minutes(2))); }
    RunProgress progress() const { return m_thread.progress(); }
    RunEnd run_end() const { return m_thread.run_end(); }
    Waits sleeps() const { return m_clock.sleeps(); }
    QStringList warnings()
    {
        std::lock_guard lock(m_journal.mutex);
        return m_journal.warnings;
    }
    QStringList page_lines()
    {
        std::lock_guard lock(m_journal.mutex);
        return m_journal.page_lines;
    }
    qint64 products()
    {
        std::lock_guard lock(m_journal.mutex);
        return m_journal.products;
    }

private:
    static RunOptions paced()
    {
        RunOptions options;
        options.load_policy = LoadPolicy::AdaptiveConcurrency;
        return options;
    }

    FakeClock m_clock;
    Journal m_journal;
    DownloaderThread m_thread;
};

fakeshop::Catalogue catalogue(int pages)
{
    return { .page_count = pages, .products_per_page = PRODUCTS_PER_PAGE };
}

Reply held()
{
    Reply reply;
    reply.mode = Reply::Mode::Held;
    return reply;
}

// The first answer to each of the first `workers` pages waits for the test; the probe, which
// asks for page 0 first, does not.
void hold_the_first_round(FakeShop &shop, int workers)
{
    shop.script(0, { Reply(), held() });
    for (int page = 1; page < workers; ++page)
        shop.script(page, { held() });
}

// The failed pages' lines.
QStringList given_up(const QStringList &page_lines)
{
    return page_lines.filter(u"PORAŻKA"_s);
}

} // namespace

class TestLoadPacing : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_work_dir = std::make_unique<TemporaryWorkingDir>();
        QVERIFY(m_work_dir->entered());
    }

    void cleanup() { m_work_dir.reset(); }

    // While the first round is held, the refusals and the window are exactly what the limit
    // makes them; afterwards the shop answers at once and any number of refusals may follow,
    // but no page is given up and no refusal is waited out as a failed attempt.
    void the_run_keeps_to_what_the_shop_takes_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QList<int>>("limits");
        QTest::addColumn<int>("every");
        // -1: none.
        QTest::addColumn<int>("retry_after");
        QTest::addColumn<int>("window_while_held");
        // -1: each wait is a lone refusal's fixed one, if any.
        QTest::addColumn<int>("each_wait");

        QTest::newRow("no limit") << 8 << 24 << QList<int>() << 0 << -1 << 8 << -1;
        QTest::newRow("a fixed limit") << 8 << 24 << QList<int> { 3 } << 0 << -1 << 3 << -1;
        // The probe and the held round are the first 9 requests.
        QTest::newRow("a limit that drops")
            << 8 << 40 << QList<int> { 4, 2 } << 12 << -1 << 4 << -1;
        QTest::newRow("a limit that rises")
            << 8 << 40 << QList<int> { 2, 6 } << 12 << -1 << 2 << -1;
        QTest::newRow("Retry-After short") << 8 << 24 << QList<int> { 3 } << 0 << 1 << 3 << 1;
        QTest::newRow("Retry-After long: bounded to 10 min")
            << 8 << 24 << QList<int> { 3 } << 0 << 3600 << 3 << 600;
        QTest::newRow("a refusal storm: 20 workers at a limit of 2")
            << 20 << 60 << QList<int> { 2 } << 0 << -1 << 2 << -1;
    }

    void the_run_keeps_to_what_the_shop_takes()
    {
        QFETCH(int, workers);
        QFETCH(int, pages);
        QFETCH(QList<int>, limits);
        QFETCH(int, every);
        QFETCH(int, retry_after);
        QFETCH(int, window_while_held);
        QFETCH(int, each_wait);

        FakeShop shop(catalogue(pages));
        hold_the_first_round(shop, workers);
        ConcurrencyLimit limit { .limits = limits, .every = every, .retry_after_seconds = {} };
        if (retry_after >= 0)
            limit.retry_after_seconds = retry_after;
        shop.set_concurrency_limit(limit);
        PacedRun run(shop, workers);

        // The first answers the limit lets in are held; the window shrinks to them with each
        // refusal and, once it holds them alone, no request can start.
        const int held_answers = limits.isEmpty() ? workers : limits.first();
        QTRY_VERIFY_WITH_TIMEOUT(shop.requests().size() >= 1 + held_answers, 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(run.progress().concurrency, qint64(window_while_held), 60'000);
        const int refused_while_held = shop.load_refusals();
        QCOMPARE(shop.requests().size(), 1 + held_answers + refused_while_held);
        QCOMPARE(refused_while_held > 0, !limits.isEmpty());
        shop.release_held_replies();

        QVERIFY(run.ended());
        QCOMPARE(run.run_end(), RunEnd::Finished);
        const RunProgress end = run.progress();
        QCOMPARE(end.written_pages, qint64(pages));
        QCOMPARE(end.failed_pages, qint64(0));
        QCOMPARE(run.products(), qint64(pages) * PRODUCTS_PER_PAGE);
        QCOMPARE(given_up(run.page_lines()), QStringList());
        QCOMPARE(run.warnings(), QStringList());
        QVERIFY2(shop.most_requests_at_once() <= workers,
                 qPrintable(QString::number(shop.most_requests_at_once())));
        QCOMPARE(end.refused_requests, qint64(shop.load_refusals()));
        QVERIFY(end.concurrency >= 1 && end.concurrency <= workers);
        const Waits sleeps = run.sleeps();
        if (each_wait > 0) {
            // Every refusal is waited out once, for what the shop asked.
            QCOMPARE(sleeps, Waits(shop.load_refusals(), std::chrono::seconds(each_wait)));
        } else {
            QCOMPARE(sleeps, Waits(sleeps.size(), 60s));
        }
    }

    // A shop that refuses even one request at a time: the refusals of requests sent with others
    // in flight are not counted, one pause follows the first refusal of the last one in flight,
    // and from then on each refusal is a failed attempt; 15 of them end a page, as in the
    // window's runs. 40 refusals in a row: two pages end, the third gets in.
    void lone_refusals_are_the_only_failed_attempts()
    {
        constexpr int WORKERS = 8;
        constexpr int PAGES = 10;
        constexpr int STORM = 40;
        FakeShop shop(catalogue(PAGES));
        shop.script(0, { held() });
        PacedRun run(shop, WORKERS);
        // Set while the probe is held, so that its requests are the storm's first ones.
        QTRY_COMPARE_WITH_TIMEOUT(shop.requests().size(), 1, 60'000);
        shop.set_concurrency_limit(
            { .limits = { 0, PAGES }, .every = STORM, .retry_after_seconds = {} });
        shop.release_held_replies();

        QVERIFY(run.ended());
        QCOMPARE(run.run_end(), RunEnd::Finished);
        QCOMPARE(shop.load_refusals(), STORM);
        const RunProgress end = run.progress();
        QCOMPARE(end.failed_pages, qint64(2));
        QCOMPARE(end.written_pages, qint64(PAGES - 2));

        const QStringList warnings = run.warnings();
        static const QRegularExpression warning(
            uR"(^\[\d\d:\d\d:\d\d\] \[STRONA (\d+)\] ⚠️ BŁĄD 429 \(Próba (\d+)/15\)\. BAN\? Czekam 60s\.\.\.$)"_s);
        QMap<QString, QList<int>> attempts;
        for (const QString &line : warnings) {
            const QRegularExpressionMatch match = warning.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            attempts[match.captured(1)] << match.captured(2).toInt();
        }
        QList<int> all_fourteen;
        for (int attempt = 1; attempt <= 14; ++attempt)
            all_fourteen << attempt;
        for (const QString &line : given_up(run.page_lines())) {
            const QString page
                = QRegularExpression(uR"(\[STRONA (\d+)\])"_s).match(line).captured(1);
            QCOMPARE(attempts.value(page), all_fourteen);
        }
        // One lone pause, then a wait after each counted refusal but a page's last.
        QCOMPARE(run.sleeps(), Waits(warnings.size() + 1, 60s));
    }

private:
    std::unique_ptr<TemporaryWorkingDir> m_work_dir;
};

VELMORA_TEST_MAIN(TestLoadPacing, QCoreApplication)
#include "tst_load_pacing.moc"
