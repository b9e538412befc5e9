#include "downloader_thread.h"
#include "endpoint.h"
#include "export_files.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "file_open_counter.h"
#include "file_permissions_enforced.h"
#include "file_size_limit.h"
#include "product_row.h"
#include "scoped_environment.h"
#include "shop_script.h"
#include "temporary_working_dir.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;
using fakeshop::Reply;

namespace {

const QByteArray PRODUCT_HEADER = QStringList(product_column_names()).join(u',').toUtf8() + "\r\n";
const QByteArray ERROR_HEADER = "Numer Strony,Czas,Błąd\r\n";
const QByteArray OLD_PRODUCTS = "old products\r\n";
const QByteArray OLD_ERRORS = "old errors\r\n";
const QRegularExpression ERROR_RECORD_OF_PAGE_1(
    u"^1,\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?,\"?"
    u"\\[\\d\\d:\\d\\d:\\d\\d\\] \\[STRONA 1\\] ❌ PORAŻKA\\. Błąd: .+\r\n$"_s);

// How a write error of the window's run ends: the last export was not touched.
const QString EXPORT_KEPT = u" (poprzednie pliki pozostały bez zmian)"_s;

// Where a run of the window writes until it has finished.
const QString STAGED_PRODUCTS = u".produkty_pobrane.csv.unfinished"_s;
const QString STAGED_ERRORS = u".bledy_pobierania.csv.unfinished"_s;

QByteArray read_file(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// How an error names a file of the working directory: by its absolute path, so that a user
// who started the program from a menu learns the folder too.
QString absolute_path(const QString &name)
{
    return QDir::current().absoluteFilePath(name);
}

// Records outside quotes end with CR LF; values may hold line breaks of their own.
int count_records(const QByteArray &csv)
{
    int records = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        if (csv[i] == '"')
            quoted = !quoted;
        else if (!quoted && csv[i] == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n')
            ++records;
    }
    return records;
}

// Every signal of a run as it is emitted, from whichever thread, with page lines reduced to
// what does not depend on the time of day.
class Recorder : public QObject
{
    Q_OBJECT

public:
    explicit Recorder(DownloaderThread &thread)
    {
        connect(&thread, &DownloaderThread::log_signal, this, &Recorder::on_log,
                Qt::DirectConnection);
        connect(
            &thread, &DownloaderThread::warning_signal, this,
            [this](const QString &text) { record(u"warning "_s + reduce(text)); },
            Qt::DirectConnection);
        connect(
            &thread, &DownloaderThread::finished_signal, this, [this] { record(u"finished"_s); },
            Qt::DirectConnection);
        connect(
            &thread, &DownloaderThread::error_signal, this,
            [this](const QString &text) { record(u"error "_s + text); }, Qt::DirectConnection);
    }

    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // Records on disk in each file at the moment each page line was emitted.
    QList<std::pair<int, int>> records_at_page_lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_records_at_page_lines;
    }

private:
    void on_log(const QString &text)
    {
        const QString reduced = reduce(text);
        if (reduced.startsWith(u"page"_s)) {
            // Read through a descriptor of our own: only what the run handed to the system
            // shows here, which is what a killed process leaves behind.
            std::lock_guard lock(m_mutex);
            m_records_at_page_lines.append({ count_records(read_file(STAGED_PRODUCTS)),
                                             count_records(read_file(STAGED_ERRORS)) });
        }
        record(u"log "_s + reduced);
    }

    static QString reduce(const QString &text)
    {
        static const QRegularExpression page_line(
            uR"(^\[\d\d:\d\d:\d\d\] \[STRONA (\d+)\] (SUKCES|❌ PORAŻKA|⚠️ BŁĄD (\S+) \(Próba (\d+)/15\)))"_s);
        const QRegularExpressionMatch match = page_line.match(text);
        if (!match.hasMatch())
            return text;
        if (match.captured(2) == u"SUKCES"_s)
            return u"page %1 ok"_s.arg(match.captured(1));
        if (match.captured(2).startsWith(u"❌"_s))
            return u"page %1 failed"_s.arg(match.captured(1));
        return u"page %1 status %2 attempt %3"_s.arg(match.captured(1), match.captured(3),
                                                     match.captured(4));
    }

    void record(const QString &event)
    {
        std::lock_guard lock(m_mutex);
        m_events.append(event);
    }

    mutable std::mutex m_mutex;
    QStringList m_events;
    QList<std::pair<int, int>> m_records_at_page_lines;
};

// A run against the stand-in shop: records everything and checks what every run must end with.
struct Run
{
    QStringList events;
    QList<std::pair<int, int>> records_at_page_lines;
};

// `prepare` may connect to the thread's signals before it starts.
Run run_against(FakeShop &shop, int workers, FakeClock &clock,
                const std::function<void(DownloaderThread &)> &prepare = {})
{
    DownloaderThread thread(shop.domain(), u"test-key"_s, workers, fake_clock_environment(clock));
    Recorder recorder(thread);
    if (prepare)
        prepare(thread);
    thread.start();
    if (!thread.wait(QDeadlineTimer(std::chrono::minutes(2))))
        qFatal("the run did not end");
    return { recorder.events(), recorder.records_at_page_lines() };
}

// The workers' warnings interleave with the download thread's lines as they happen; each of
// the two keeps its own order.
QStringList download_thread_lines(const QStringList &events)
{
    QStringList lines = events;
    lines.removeIf([](const QString &event) { return event.startsWith(u"warning "_s); });
    return lines;
}

QStringList warnings(const QStringList &events)
{
    return events.filter(QRegularExpression(u"^warning "_s));
}

QStringList ends(const QStringList &events)
{
    QStringList found;
    for (const QString &event : events) {
        if (event == u"finished"_s || event.startsWith(u"error "_s))
            found.append(event);
    }
    return found;
}

// One page of products with values that exercise the dialect, and the records they make.
QByteArray page_body(int page, int results_number_page)
{
    return uR"({"resultsNumberPage": %1, "results": [)"
           uR"({"productId": %2, "productDescriptionsLangData": [)"
           uR"({"langId": "pol", "productName": "Krzesło, \"dębowe\"",)"
           uR"( "productDescription": "linia\r\ndruga", "productLongDescription": null}]},)"
           uR"({"productId": %3}]})"_s.arg(results_number_page)
               .arg(100 + 2 * page)
               .arg(101 + 2 * page)
               .toUtf8();
}

QByteArray page_records(int page)
{
    return QByteArray::number(100 + 2 * page) + ",\"Krzesło, \"\"dębowe\"\"\",\"linia\r\ndruga\","
        + QByteArray(21, ',') + "\r\n" + QByteArray::number(101 + 2 * page) + QByteArray(24, ',')
        + "\r\n";
}

// Every page answers once with page_body unless `replies` scripts it otherwise; the probe
// takes page 0's first answer.
void script_pages(FakeShop &shop, int pages, const QMap<int, QList<Reply>> &replies = {})
{
    for (int page = 0; page < pages; ++page) {
        Reply reply;
        reply.body = page_body(page, pages);
        QList<Reply> answers = replies.value(page, { reply });
        if (page == 0)
            answers.prepend(reply);
        shop.script(page, answers);
    }
}

// A page of `products` empty objects: some 3 bytes of JSON each, but some 100 bytes each to
// read, so that reading costs far more than the text.
QByteArray empty_products_page(int products, int results_number_page)
{
    QByteArray list;
    for (int product = 0; product < products; ++product)
        list += product ? ",{}" : "{}";
    return "{\"resultsNumberPage\": " + QByteArray::number(results_number_page) + ", \"results\": ["
        + list + "]}";
}

// A run's memory that holds what reading one page of COSTLY_PRODUCTS costs, but not twice that.
constexpr int COSTLY_PRODUCTS = 30'000;
constexpr qint64 COSTLY_PAGES_BUDGET = qint64(4) * 1024 * 1024;

} // namespace

class TestDownloaderThread : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_work_dir = std::make_unique<TemporaryWorkingDir>();
        QVERIFY(m_work_dir->entered());
        write_file(CSV_FILENAME, OLD_PRODUCTS);
        write_file(ERROR_CSV_FILENAME, OLD_ERRORS);
    }

    void cleanup() { m_work_dir.reset(); }

    void construction_sets_the_fields_and_does_nothing_else()
    {
        DownloaderThread thread(u"https://shop.example//"_s, u"key 1"_s, 7);
        QCOMPARE(thread.parent(), nullptr);
        QCOMPARE(thread.url, u"https://shop.example/api/admin/v7/products/products/search"_s);
        QCOMPARE(thread.headers.size(), 3);
        QCOMPARE(thread.headers.at(2), std::pair(u"X-API-KEY"_s, u"key 1"_s));
        QCOMPARE(thread.num_workers, 7);
        QCOMPARE(thread.max_retries, 15);
        QCOMPARE(thread.retry_delay, 60);
        QVERIFY(!thread.isRunning());
        QCOMPARE(read_file(CSV_FILENAME), OLD_PRODUCTS);

        const QMetaObject &meta = DownloaderThread::staticMetaObject;
        const QList<int> signal_indices {
            meta.indexOfSignal("log_signal(QString)"),
            meta.indexOfSignal("warning_signal(QString)"),
            meta.indexOfSignal("finished_signal()"),
            meta.indexOfSignal("error_signal(QString)"),
        };
        QVERIFY(signal_indices.first() >= meta.methodOffset());
        QVERIFY(std::is_sorted(signal_indices.begin(), signal_indices.end()));
    }

    void follows_the_page_count_data()
    {
        QTest::addColumn<QByteArray>("results_number_page");
        QTest::addColumn<QStringList>("expected_events");
        QTest::addColumn<QByteArray>("expected_products");
        QTest::addColumn<QByteArray>("expected_errors");

        const QString connect = u"log === Łączę z domeną: %1 ==="_s;
        const auto found = [](const char *text) {
            return u"log Znaleziono %1 stron. Workers: 1"_s.arg(QLatin1StringView(text));
        };
        const auto not_whole = [](const char *text) {
            return u"error Błąd zapisu: liczba stron %1 nie jest liczbą całkowitą"_s.arg(
                       QString::fromUtf8(text))
                + EXPORT_KEPT;
        };
        const QStringList connection_error { connect,
                                             u"error Błąd połączenia! Sprawdź domenę i klucz."_s };
        const QStringList no_products { connect, u"log Brak towarów."_s, u"finished"_s };

        QTest::newRow("-1") << QByteArray("-1") << connection_error << OLD_PRODUCTS << OLD_ERRORS;
        QTest::newRow("-1.0") << QByteArray("-1.0") << connection_error << OLD_PRODUCTS
                              << OLD_ERRORS;
        QTest::newRow("0") << QByteArray("0") << no_products << OLD_PRODUCTS << OLD_ERRORS;
        QTest::newRow("0.0") << QByteArray("0.0") << no_products << OLD_PRODUCTS << OLD_ERRORS;
        QTest::newRow("absent") << QByteArray() << no_products << OLD_PRODUCTS << OLD_ERRORS;
        QTest::newRow("3") << QByteArray("3") << QStringList { connect,
                                                               found("3"),
                                                               u"log page 0 ok"_s,
                                                               u"log page 1 ok"_s,
                                                               u"log page 2 ok"_s,
                                                               u"finished"_s }
                           << PRODUCT_HEADER + page_records(0) + page_records(1) + page_records(2)
                           << ERROR_HEADER;
        QTest::newRow("-3") << QByteArray("-3")
                            << QStringList { connect, found("-3"), u"finished"_s } << PRODUCT_HEADER
                            << ERROR_HEADER;
        QTest::newRow("-18446744073709551617: whole, below 64 bits")
            << QByteArray("-18446744073709551617")
            << QStringList { connect, found("-18446744073709551617"), u"finished"_s }
            << PRODUCT_HEADER << ERROR_HEADER;
        QTest::newRow("18446744073709551616: whole, beyond 64 bits")
            << QByteArray("18446744073709551616")
            << QStringList { connect, found("18446744073709551616"),
                             u"error Błąd zapisu: liczba stron 18446744073709551616 przekracza "
                             "zakres numerów stron"_s
                                 + EXPORT_KEPT }
            << OLD_PRODUCTS << OLD_ERRORS;
        for (const char *value :
             { "5.0", "2.5", "1e400", "\"5\"", "\"%2\"", "null", "[]", "{}", "true" }) {
            QTest::newRow(value) << QByteArray(value)
                                 << QStringList { connect, found(value), not_whole(value) }
                                 << OLD_PRODUCTS << OLD_ERRORS;
        }
    }

    void follows_the_page_count()
    {
        QFETCH(QByteArray, results_number_page);
        QFETCH(QStringList, expected_events);
        QFETCH(QByteArray, expected_products);
        QFETCH(QByteArray, expected_errors);

        FakeShop shop;
        shop.set_results_number_page(results_number_page);
        // Every page answers with known products; the probe sees the value under test.
        Reply probe;
        probe.body = shop.catalogue_body(0);
        Reply page_0;
        page_0.body = page_body(0, 3);
        shop.script(0, { probe, page_0 });
        for (int page = 1; page < 3; ++page) {
            Reply reply;
            reply.body = page_body(page, 3);
            shop.script(page, { reply });
        }
        FakeClock clock;
        const Run run = run_against(shop, 1, clock);

        expected_events.first() = expected_events.first().arg(endpoint_url(shop.domain()));
        QCOMPARE(run.events.join(u'\n'), expected_events.join(u'\n'));
        QCOMPARE(read_file(CSV_FILENAME), expected_products);
        QCOMPARE(read_file(ERROR_CSV_FILENAME), expected_errors);
        QVERIFY(!QFile::exists(STAGED_PRODUCTS));
        QVERIFY(!QFile::exists(STAGED_ERRORS));
    }

    // Page 0 is answered only once pages 1 and 2 are written, so it is the last to complete.
    void writes_pages_in_completion_order()
    {
        FakeShop shop;
        Reply held_page_0;
        held_page_0.body = page_body(0, 3);
        held_page_0.mode = Reply::Mode::Held;
        script_pages(shop, 3, { { 0, { held_page_0 } } });
        FakeClock clock;
        const Run run = run_against(shop, 3, clock, [&shop](DownloaderThread &thread) {
            QObject::connect(
                &thread, &DownloaderThread::log_signal, &thread,
                [&shop, written = 0](const QString &line) mutable {
                    if (line.contains(u"SUKCES"_s) && ++written == 2)
                        shop.release_held_replies();
                },
                Qt::DirectConnection);
        });

        QCOMPARE(run.events.mid(2).last(2), QStringList({ u"log page 0 ok"_s, u"finished"_s }));
        QVERIFY(read_file(CSV_FILENAME).endsWith(page_records(0)));
        QCOMPARE(read_file(CSV_FILENAME).size(),
                 (PRODUCT_HEADER + page_records(0) + page_records(1) + page_records(2)).size());
    }

    void keeps_each_page_on_disk_before_its_line()
    {
        FakeShop shop;
        script_pages(shop, 6, { { 4, failing_replies(15, 500, "{}") } });
        FakeClock clock;
        const Run run = run_against(shop, 3, clock);

        // Five pages of two rows and one failed page, in whatever order they ended.
        QCOMPARE(run.records_at_page_lines.size(), 6);
        int rows = 1;
        int errors = 1;
        const QStringList page_lines = run.events.filter(QRegularExpression(u"^log page"_s));
        QVERIFY(page_lines.contains(u"log page 4 failed"_s));
        for (qsizetype i = 0; i < page_lines.size(); ++i) {
            if (page_lines[i] == u"log page 4 failed"_s)
                ++errors;
            else
                rows += 2;
            QCOMPARE(run.records_at_page_lines[i], std::pair(rows, errors));
        }
    }

    void records_a_page_that_fails_every_attempt()
    {
        FakeShop shop;
        script_pages(shop, 3, { { 1, failing_replies(15, 503, "{}") } });
        FakeClock clock;
        const Run run = run_against(shop, 1, clock);

        QStringList expected_warnings;
        for (int attempt = 1; attempt <= 14; ++attempt)
            expected_warnings.append(u"warning page 1 status 503 attempt %1"_s.arg(attempt));
        QCOMPARE(warnings(run.events).join(u'\n'), expected_warnings.join(u'\n'));
        QCOMPARE(download_thread_lines(run.events).mid(2),
                 QStringList({ u"log page 0 ok"_s, u"log page 1 failed"_s, u"log page 2 ok"_s,
                               u"finished"_s }));
        // The page's line comes after all its warnings.
        QVERIFY(run.events.indexOf(u"log page 1 failed"_s)
                > run.events.indexOf(expected_warnings.last()));
        QCOMPARE(clock.sleeps(), QList<std::chrono::milliseconds>(14, std::chrono::seconds(60)));
        QCOMPARE(read_file(CSV_FILENAME), PRODUCT_HEADER + page_records(0) + page_records(2));

        const QByteArray errors = read_file(ERROR_CSV_FILENAME);
        QVERIFY2(errors.startsWith(ERROR_HEADER + "1,"), errors.constData());
        QCOMPARE(count_records(errors), 2);

        const QString error_record = QString::fromUtf8(errors.mid(ERROR_HEADER.size()));
        QVERIFY2(ERROR_RECORD_OF_PAGE_1.match(error_record).hasMatch(), qPrintable(error_record));
    }

    void runs_only_as_many_fetches_as_pages()
    {
        FakeShop shop;
        script_pages(shop, 3);
        FakeClock clock;
        const Run run = run_against(shop, 20, clock);

        QCOMPARE(ends(run.events), QStringList { u"finished"_s });
        QCOMPARE(shop.requests().size(), 1 + 3);
        // The probe's connection and one per worker, never one per requested worker.
        QVERIFY2(shop.connections_accepted() <= 1 + 3,
                 qPrintable(QString::number(shop.connections_accepted())));
        // A worker resumes the TLS session the probe's connection made. Workers that start
        // together may offer the same session, and not all of them resume it: the first does.
        QVERIFY2(shop.resumed_handshakes() >= 1,
                 qPrintable(QString::number(shop.resumed_handshakes())));
        QCOMPARE(read_file(CSV_FILENAME).size(),
                 (PRODUCT_HEADER + page_records(0) + page_records(1) + page_records(2)).size());
    }

    // A shop that sends a whole answer nobody asked for behind page 1's: taken for page 2's,
    // it would put page 0's products in the file twice and leave page 2's out.
    void each_page_is_written_with_its_own_answer()
    {
        Reply followed;
        followed.body = page_body(1, 3);
        followed.unasked_page = 0;
        FakeShop shop;
        script_pages(shop, 3, { { 1, { followed } } });
        FakeClock clock;
        const Run run = run_against(shop, 1, clock);

        QCOMPARE(ends(run.events), QStringList { u"finished"_s });
        QCOMPARE(read_file(CSV_FILENAME),
                 PRODUCT_HEADER + page_records(0) + page_records(1) + page_records(2));
    }

    // An answer holds room for what has arrived of it: one held back by the shop, asked for
    // when every page read so far cost more than half the run's memory, holds none, and the
    // other worker reads the other pages meanwhile.
    void a_slow_answer_holds_no_room_it_has_not_used()
    {
        const int pages = 4;
        Reply costly;
        costly.body = empty_products_page(COSTLY_PRODUCTS, pages);
        Reply held = costly;
        held.mode = Reply::Mode::Held;
        FakeShop shop;
        shop.script(0, { costly, costly });
        shop.script(1, { held });
        for (int page = 2; page < pages; ++page)
            shop.script(page, { costly });
        FakeClock clock;
        RunEnvironment environment = fake_clock_environment(clock);
        // The held answer must not end on a silence while the test waits for the others.
        environment.page_timeout = std::chrono::minutes(10);
        environment.memory_budget_bytes = COSTLY_PAGES_BUDGET;
        DownloaderThread thread(shop.domain(), u"test-key"_s, 2, environment);
        const auto end_of_run = qScopeGuard([&] {
            shop.release_held_replies();
            thread.wait();
        });
        thread.start();

        QTRY_COMPARE_WITH_TIMEOUT(thread.progress().written_pages, pages - 1, 30'000);
        shop.release_held_replies();
        QVERIFY(thread.wait(QDeadlineTimer(std::chrono::minutes(1))));
        QCOMPARE(thread.run_end(), RunEnd::Finished);
        QCOMPARE(thread.progress().written_pages, pages);
    }

    // A page whose reading needs more than the run's whole memory fails; the pages after it
    // are read like any other.
    void pages_after_one_costlier_than_the_memory_are_read()
    {
        const int pages = 3;
        Reply costlier;
        costlier.body = empty_products_page(2 * COSTLY_PRODUCTS, pages);
        FakeShop shop;
        script_pages(shop, pages, { { 1, QList<Reply>(15, costlier) } });
        FakeClock clock;
        RunEnvironment environment = fake_clock_environment(clock);
        environment.memory_budget_bytes = COSTLY_PAGES_BUDGET;
        DownloaderThread thread(shop.domain(), u"test-key"_s, 1, environment);
        thread.start();
        QVERIFY(thread.wait(QDeadlineTimer(std::chrono::minutes(1))));

        QCOMPARE(thread.run_end(), RunEnd::Finished);
        QCOMPARE(thread.progress().failed_pages, 1);
        QCOMPARE(thread.progress().written_pages, pages - 1);
        QCOMPARE(read_file(CSV_FILENAME).size(),
                 (PRODUCT_HEADER + page_records(0) + page_records(2)).size());
    }

    // However many connections its workers make, a run reads the certificates it trusts once:
    // the probe's connection is done before the workers make theirs, so a reading for each
    // connection would count at least twice. A run made while another is kept reads its own.
    void reads_its_trusted_certificates_once_data()
    {
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("workers");

        QTest::newRow("one worker") << 1 << 1;
        QTest::newRow("eight workers") << 1 << 8;
        QTest::newRow("a second run while the first is kept") << 2 << 8;
    }

    void reads_its_trusted_certificates_once()
    {
        QFETCH(int, runs);
        QFETCH(int, workers);

        const QTemporaryDir trust_dir;
        const QString bundle = trust_dir.filePath(u"trusted.pem"_s);
        QVERIFY(QFile::copy(fakeshop::test_ca_bundle_path(), bundle));
        const ScopedEnvironment trusted("SSL_CERT_FILE", bundle.toLocal8Bit());
        FileOpenCounter reads(bundle);
        QVERIFY(reads.watching());
        // Pages that take a while keep the first workers from finishing before the last begin.
        const int pages = 5 * workers;
        FakeShop shop({ .page_count = pages });
        shop.set_latency(std::chrono::milliseconds(20));
        FakeClock clock;

        std::vector<std::unique_ptr<DownloaderThread>> kept;
        for (int run = 1; run <= runs; ++run) {
            const int connections_before = shop.connections_accepted();
            auto &thread = kept.emplace_back(std::make_unique<DownloaderThread>(
                shop.domain(), u"test-key"_s, workers, fake_clock_environment(clock)));
            thread->start();
            QVERIFY(thread->wait(QDeadlineTimer(std::chrono::minutes(1))));
            QCOMPARE(thread->run_end(), RunEnd::Finished);
            QCOMPARE(thread->progress().written_pages, pages);
            QCOMPARE(reads.opens(), run);
            // The probe's connection and at least one worker's.
            QVERIFY2(shop.connections_accepted() - connections_before >= 1 + std::min(workers, 2),
                     qPrintable(QString::number(shop.connections_accepted())));
        }
    }

    void fails_to_open_a_file_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<bool>("as_directory");
        QTest::addColumn<QByteArray>("expected_products");
        QTest::addColumn<QByteArray>("expected_errors");

        const QByteArray directory = "<unreadable>";
        QTest::newRow("product file is a directory")
            << CSV_FILENAME << true << directory << OLD_ERRORS;
        QTest::newRow("product file is read-only")
            << CSV_FILENAME << false << OLD_PRODUCTS << OLD_ERRORS;
        // Both names are looked at before either file is written: the product file stays too.
        QTest::newRow("error file is a directory")
            << ERROR_CSV_FILENAME << true << OLD_PRODUCTS << directory;
        QTest::newRow("error file is read-only")
            << ERROR_CSV_FILENAME << false << OLD_PRODUCTS << OLD_ERRORS;
    }

    void fails_to_open_a_file()
    {
        QFETCH(QString, blocked);
        QFETCH(bool, as_directory);
        QFETCH(QByteArray, expected_products);
        QFETCH(QByteArray, expected_errors);

        if (as_directory) {
            QVERIFY(QFile::remove(blocked));
            QVERIFY(QDir().mkdir(blocked));
        } else {
            QVERIFY(QFile::setPermissions(blocked, QFileDevice::ReadOwner));
        }
        FakeShop shop;
        script_pages(shop, 2);
        FakeClock clock;
        Run run;
        {
            const FilePermissionsEnforced even_for_root;
            run = run_against(shop, 2, clock);
        }

        QCOMPARE(run.events.size(), 3);
        QVERIFY2(run.events.last().startsWith(u"error Błąd zapisu: nie można zastąpić pliku "_s
                                              + absolute_path(blocked) + u": "_s),
                 qPrintable(run.events.last()));
        QCOMPARE(shop.requests().size(), 1);
        QCOMPARE(read_file(CSV_FILENAME), expected_products);
        QCOMPARE(read_file(ERROR_CSV_FILENAME), expected_errors);
    }

    // A FIFO would block the open for ever, a device is no file: either is refused at once,
    // named, before any page is asked for, and both files stay as they were.
    void refuses_files_that_are_not_regular_data()
    {
        QTest::addColumn<QString>("special_file");
        QTest::addColumn<bool>("make_fifo");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("other_file");
        QTest::addColumn<QByteArray>("other_after");

        QTest::newRow("product file a FIFO")
            << CSV_FILENAME << true << u"to kolejka FIFO, a nie zwykły plik"_s << ERROR_CSV_FILENAME
            << OLD_ERRORS;
        QTest::newRow("product file a link to a device")
            << CSV_FILENAME << false
            << u"/dev/full, do którego prowadzi dowiązanie %1: to urządzenie, a nie zwykły plik"_s
            << ERROR_CSV_FILENAME << OLD_ERRORS;
        QTest::newRow("error file a FIFO")
            << ERROR_CSV_FILENAME << true << u"to kolejka FIFO, a nie zwykły plik"_s << CSV_FILENAME
            << OLD_PRODUCTS;
    }

    void refuses_files_that_are_not_regular()
    {
        QFETCH(QString, special_file);
        QFETCH(bool, make_fifo);
        QFETCH(QString, reason);
        QFETCH(QString, other_file);
        QFETCH(QByteArray, other_after);

        write_file(CSV_FILENAME, OLD_PRODUCTS);
        write_file(ERROR_CSV_FILENAME, OLD_ERRORS);
        QFile::remove(special_file);
        if (make_fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(special_file).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(u"/dev/full"_s, special_file));
        FakeShop shop;
        FakeClock clock;
        const Run run = run_against(shop, 2, clock);

        const QString named = make_fifo ? u"%1: %2"_s.arg(absolute_path(special_file), reason)
                                        : reason.arg(absolute_path(special_file));
        QCOMPARE(run.events.mid(2),
                 QStringList(
                     { u"error Błąd zapisu: nie można zastąpić pliku "_s + named + EXPORT_KEPT }));
        QCOMPARE(shop.requests().size(), 1);
        QCOMPARE(read_file(other_file), other_after);
    }

    // A write cut short (here by the file-size limit, as by a disk filling up) is reported with
    // the system's reason, and no page is asked for after it. The run's staged files go, and the
    // last export stays as it was.
    void a_failed_write_leaves_whole_pages_and_asks_for_no_more()
    {
        // Room for the headers, two pages and a part of the third.
        const qint64 limit = ERROR_HEADER.size() + PRODUCT_HEADER.size() + page_records(0).size()
            + page_records(1).size() + 10;
        FakeShop shop;
        script_pages(shop, 30, {});
        FakeClock clock;
        Run run;
        {
            const FileSizeLimit file_size_limit(limit - ERROR_HEADER.size());
            run = run_against(shop, 1, clock);
        }

        QCOMPARE(
            download_thread_lines(run.events).mid(2),
            QStringList({ u"log page 0 ok"_s, u"log page 1 ok"_s,
                          u"error Błąd zapisu: nie można zapisać pliku %1: File too large"_s.arg(
                              absolute_path(STAGED_PRODUCTS))
                              + EXPORT_KEPT }));
        // Besides the probe and pages 0 to 2, at most the pages already under way or handed over
        // while page 2 was being written: the worker's own and the two the hand-over holds.
        QVERIFY2(shop.requests().size() <= 1 + 3 + 3,
                 qPrintable(QString::number(shop.requests().size())));
        QCOMPARE(read_file(CSV_FILENAME), OLD_PRODUCTS);
        QCOMPARE(read_file(ERROR_CSV_FILENAME), OLD_ERRORS);
        QVERIFY(!QFile::exists(STAGED_PRODUCTS));
        QVERIFY(!QFile::exists(STAGED_ERRORS));
    }

private:
    static void write_file(const QString &name, const QByteArray &content)
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }

    std::unique_ptr<TemporaryWorkingDir> m_work_dir;
};

VELMORA_TEST_MAIN(TestDownloaderThread, QCoreApplication)

#include "tst_downloader_thread.moc"
