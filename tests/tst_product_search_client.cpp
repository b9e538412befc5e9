/*
 * Runs ProductSearchClient against FakeShop, a local server with scripted replies, and checks the
 * page-count probe, page fetches with their retries, load refusals, memory use and the records
 * produced. A typical test scripts replies, builds a client with client_of(), fetches through a
 * WorkerSession, then compares the result, the warnings and the waits recorded by FakeClock, so no
 * minute is really slept. Silent replies end through a second clock that SilencesPassed moves. Qt
 * Test runs all test functions on one object and so one m_run; tests that read counters or memory
 * make their own TestRunState.
 */
#include "cell_text.h"
#include "endpoint.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "https_post.h"
#include "parser_pool.h"
#include "product_search_client.h"
#include "run_progress.h"
#include "strict_csv.h"
#include "test_main.h"
#include "test_run_state.h"
#include "whole_answer.h"
#include "worker_session.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using fakeshop::FakeShop;
using fakeshop::Reply;

using Waits = QList<std::chrono::milliseconds>;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Lets both enums travel through the columns of load_refusals_data().
Q_DECLARE_METATYPE(LoadRefusal)
Q_DECLARE_METATYPE(PageEnd)

namespace {

// "[HH:MM:SS] " in front of every line the client writes.
const QRegularExpression TIME_PREFIX(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] "_s);

// Cuts the time off so that lines can be compared. A line without one gets a visible mark instead,
// so it cannot pass for a correct line.
QString without_time(const QString &line)
{
    const QRegularExpressionMatch match = TIME_PREFIX.match(line);
    return match.hasMatch() ? line.sliced(match.capturedLength()) : u"<no time> "_s + line;
}

// The warning expected after a failed attempt, with "N/A" as status where the failure was not an
// error status. The values go into one arg() call, so a percent sign in one of them cannot be
// taken for a later placeholder.
QString warning_text(qint64 page, const QString &status, int attempt, int wait_seconds = 60)
{
    return u"[STRONA %1] ⚠️ BŁĄD %2 (Próba %3/15). BAN? Czekam %4s..."_s.arg(
        QString::number(page), status, QString::number(attempt), QString::number(wait_seconds));
}

// A refusal with a small JSON body. retry_after is the wait the shop asks for, in seconds, and is
// left empty where it asks for none.
Reply status_reply(int status, const QByteArray &retry_after = {})
{
    Reply reply;
    reply.status = status;
    reply.body = R"({"error": "refused"})";
    reply.retry_after = retry_after;
    return reply;
}

// The status stays at the default of Reply, so what the client makes of the answer depends on its
// body and content type.
Reply body_reply(const QByteArray &body, const QByteArray &content_type = "application/json")
{
    Reply reply;
    reply.body = body;
    reply.content_type = content_type;
    return reply;
}

// A request answered this way ends only when the client's silence clock passes SILENCE_LIMIT, so a
// test that scripts one also needs SilencesPassed.
Reply silent_reply()
{
    Reply reply;
    reply.mode = Reply::Mode::Silent;
    return reply;
}

// The server's silence that ends an attempt; long, since the test lets it pass at once.
constexpr std::chrono::milliseconds SILENCE_LIMIT = 10s;

// A client of the shop as a run makes it, with the clock of the test for its waits, and
// `silences` for the server's silences.
ProductSearchClient client_of(TestRunState &run, const QString &domain, FakeClock &clock,
                              const QString &key = u"key"_s, Clock &silences = system_clock())
{
    // 15 attempts and 60 seconds between them are the figures that warning_text() and the expected
    // waits repeat. Both clocks are passed by address and must outlive the client.
    return ProductSearchClient(endpoint_url(domain), request_headers(key), 15, 60,
                               RunEnvironment { .clock = &clock,
                                                .silence_clock = &silences,
                                                .probe_timeout = SILENCE_LIMIT,
                                                .page_timeout = SILENCE_LIMIT },
                               run.shared());
}

// Lets the shop's silent replies pass at once: from a thread of its own, as soon as the shop
// has received a request it answers with silence, the silence clock leaps by the whole limit.
// The client sent that request before the shop had it, so the leap is all silence to it.
class SilencesPassed
{
public:
    // Turns the script into request numbers: the reply at index 0 answers the first request
    // received, so silence at indexes 0 and 2 gives 1 and 3. This holds while the shop gets no
    // requests outside the script.
    SilencesPassed(const FakeShop &shop, const QList<Reply> &replies)
    {
        std::vector<qsizetype> silent_requests;
        for (qsizetype request = 0; request < replies.size(); ++request) {
            if (replies[request].mode == Reply::Mode::Silent)
                silent_requests.push_back(request + 1);
        }
        // The thread outlives this constructor, so it takes its own copy of the request numbers.
        // The shop is held by reference and must be declared before this object.
        m_thread = std::jthread([this, &shop, silent_requests](const std::stop_token &stop) {
            for (const qsizetype received : silent_requests) {
                // Polls in real time. The stop test lets the thread end when a check fails early
                // and the awaited request never comes; without it, the join on destruction would
                // hang.
                while (!stop.stop_requested() && shop.requests().size() < received)
                    std::this_thread::sleep_for(1ms);
                clock.advance(SILENCE_LIMIT);
            }
        });
    }

    FakeClock clock;

private:
    // Declared after clock so that it is destroyed first: a jthread asks its thread to stop and
    // joins it, and until then the thread may still advance the clock.
    std::jthread m_thread;
};

QStringList without_times(const QStringList &lines)
{
    QStringList texts;
    for (const QString &line : lines)
        texts << without_time(line);
    return texts;
}

// Every header of that name, whatever its letter case, as the server received them.
Headers headers_named(const fakeshop::ReceivedRequest &request, const QByteArray &name)
{
    Headers found;
    for (const auto &header : request.headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            found << header;
    }
    return found;
}

// The seconds given in a success line, or -1 when the line has no such field, which then fails the
// lower bound in page_retries().
double duration_of(const QString &success_line)
{
    static const QRegularExpression duration(u"\\| Czas: (\\d+\\.\\d\\d)s \\|"_s);
    const QRegularExpressionMatch match = duration.match(success_line);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

} // namespace

class TestProductSearchClient : public QObject
{
    Q_OBJECT

private slots:
    void probe_with_an_empty_host_pauses_after_every_attempt()
    {
        FakeClock clock;
        // The URL has no host, so no attempt can succeed. The probe makes three and pauses after
        // the last one too, unlike a page fetch, which does not wait after its final attempt.
        const ProductSearchClient client(endpoint_url(u"https:///"_s), request_headers(u"k"_s), 15,
                                         60, RunEnvironment { .clock = &clock }, m_run.shared());
        WorkerSession session;
        QCOMPARE(cell_text(client.get_total_pages(session)), u"-1"_s);
        QCOMPARE(clock.sleeps(), QList<std::chrono::milliseconds>({ 2s, 2s, 2s }));
    }

    void page_that_never_succeeds_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");

        // The domain was given with http, yet the address in the error starts with https and has
        // the API path: endpoint_url() sets both itself.
        QTest::newRow("empty host") << u"http://"_s << u"k"_s
                                    << u"nieprawidłowy adres URL: brak nazwy domeny w "
                                       "https:///api/admin/v7/products/products/search"_s;
        // The error names the header and the code of the control character, U+000D for the
        // carriage return, but does not repeat the key.
        QTest::newRow("key with CR LF is never sent")
            << u"127.0.0.1:9"_s << u"k\r\nX-Injected: 1"_s
            << u"nieprawidłowy nagłówek: wartość X-API-KEY zawiera znak sterujący U+000D, "
               "więc zapytania nie wysłano"_s;
    }

    // 15 attempts, a warning and a 60-second wait after each but the last, then the failure
    // line about the fifteenth.
    void page_that_never_succeeds()
    {
        QFETCH(QString, domain);
        QFETCH(QString, key);
        QFETCH(QString, error);

        FakeClock clock;
        const ProductSearchClient client(endpoint_url(domain), request_headers(key), 15, 60,
                                         RunEnvironment { .clock = &clock }, m_run.shared());
        WorkerSession session;
        QStringList warnings;
        const PageResult result
            = client.fetch_page_data(session, 7, [&](const QString &line) { warnings << line; });

        QStringList expected_warnings;
        for (int attempt = 1; attempt <= 14; ++attempt)
            expected_warnings << warning_text(7, u"N/A"_s, attempt);
        QStringList received_warnings;
        for (const QString &line : warnings)
            received_warnings << without_time(line);
        QCOMPARE(received_warnings, expected_warnings);
        QCOMPARE(clock.sleeps(), QList<std::chrono::milliseconds>(14, 60s));
        QVERIFY(!result.success());
        QVERIFY(result.processed_rows.bytes().isEmpty());
        QCOMPARE(without_time(result.log_msg), u"[STRONA 7] ❌ PORAŻKA. Błąd: "_s + error);
    }

    void request_as_the_server_received_it_data()
    {
        QTest::addColumn<QString>("key");

        QTest::newRow("ordinary key") << u"Ab-1_x"_s;
        QTest::newRow("key unchanged: blanks and Polish letters") << u"Ab 1 żółw"_s;
    }

    void request_as_the_server_received_it()
    {
        QFETCH(QString, key);

        FakeShop shop;
        FakeClock clock;
        WorkerSession session;
        QVERIFY(
            client_of(m_run, shop.domain(), clock, key).fetch_page_data(session, 2, {}).success());

        const QList<fakeshop::ReceivedRequest> requests = shop.requests();
        QCOMPARE(requests.size(), 1);
        const fakeshop::ReceivedRequest &request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/admin/v7/products/products/search"));
        QCOMPARE(request.http_version, QByteArray("HTTP/1.1"));
        // Compared byte for byte, so the blanks after the colons and the order of the members are
        // part of what is checked.
        QCOMPARE(request.body,
                 QByteArray(R"({"params": {"returnProducts": "active", "resultsPage": 2}})"));
        const Headers expected = {
            { "accept", "application/json" },
            { "content-type", "application/json" },
            { "X-API-KEY", key.toUtf8() },
        };
        // headers_named() finds a name in any letter case, but the comparison is exact. It
        // therefore also checks the case of the name as sent, and that the header came once.
        for (const auto &[name, value] : expected)
            QCOMPARE(headers_named(request, name), Headers({ { name, value } }));
        QCOMPARE(headers_named(request, "Cookie"), Headers());
        // Looks for gzip within a single header, so other encodings may be offered beside it.
        const Headers encodings = headers_named(request, "Accept-Encoding");
        QCOMPARE(encodings.size(), 1);
        QVERIFY2(encodings.first().second.contains("gzip"), "compression is offered");
    }

    void header_injection_is_never_sent()
    {
        FakeShop shop;
        FakeClock clock;
        WorkerSession session;
        const PageResult result = client_of(m_run, shop.domain(), clock, u"key\r\nX-Injected: 1"_s)
                                      .fetch_page_data(session, 0, {});
        QVERIFY(!result.success());
        QVERIFY(result.log_msg.contains(u"nieprawidłowy nagłówek: wartość X-API-KEY"_s));
        QVERIFY(shop.requests().isEmpty());
        // No connection was even opened, so the key was refused before the client turned to the
        // network.
        QCOMPARE(shop.connections_accepted(), 0);
    }

    void probe_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        // Raw JSON for the page count in the shop's regular answer, served once the scripted
        // replies are used up. Empty leaves the member out.
        QTest::addColumn<QByteArray>("results_number_page");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<Waits>("pauses");

        QTest::newRow("page count") << QList<Reply>() << QByteArray("12") << u"12"_s << Waits();
        // A 401 is retried like other failures. The count of 12 would be served to a fourth
        // request, so a result of -1 also shows that the probe gave up after three.
        QTest::newRow("401 three times") << QList<Reply>(3, status_reply(401)) << QByteArray("12")
                                         << u"-1"_s << Waits { 2s, 2s, 2s };
        // An array under a success status is a failed attempt just as the 503 is, with the same
        // pause.
        QTest::newRow("two failures, then the count")
            << QList<Reply> { status_reply(503), body_reply("[]") } << QByteArray("12") << u"12"_s
            << Waits { 2s, 2s };
        QTest::newRow("first attempt times out")
            << QList<Reply> { silent_reply() } << QByteArray("12") << u"12"_s << Waits { 2s };
        // An absent member reads as 0, while the null in the next row is kept as null.
        QTest::newRow("member absent") << QList<Reply>() << QByteArray() << u"0"_s << Waits();
        QTest::newRow("null stays null")
            << QList<Reply>() << QByteArray("null") << u"null"_s << Waits();
        // This gives the same text as a probe that failed. Here the empty list of pauses shows
        // that the value came from the shop.
        QTest::newRow("-1 as received") << QList<Reply>() << QByteArray("-1") << u"-1"_s << Waits();
        QTest::newRow("text as received")
            << QList<Reply>() << QByteArray(R"("7")") << u"\"7\""_s << Waits();
        // The "json:" prefix marks a number kept as its JSON text because no 64-bit integer holds
        // it. Such a count is an answer and not a failure, so nothing is retried.
        QTest::newRow("whole number beyond 64 bits, at the first attempt")
            << QList<Reply>() << QByteArray("18446744073709551616")
            << u"json:18446744073709551616"_s << Waits();
        QTest::newRow("past any double, at the first attempt")
            << QList<Reply>() << QByteArray("1e400") << u"json:1e400"_s << Waits();
    }

    void probe()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(QByteArray, results_number_page);
        QFETCH(QString, pages);
        QFETCH(Waits, pauses);

        FakeShop shop;
        shop.set_results_number_page(results_number_page);
        shop.script(0, replies);
        FakeClock clock;
        // Must be running before the probe starts, since that call blocks this thread until the
        // silence has passed.
        SilencesPassed silences(shop, replies);
        WorkerSession session;
        QCOMPARE(cell_text(client_of(m_run, shop.domain(), clock, u"key"_s, silences.clock)
                               .get_total_pages(session)),
                 pages);
        QCOMPARE(clock.sleeps(), pauses);
        // A pause follows each failed attempt, and a success adds one request without a pause: one
        // pause means 2 requests. Three pauses mean that all attempts failed, so the sum of 4 is
        // cut to 3.
        QCOMPARE(shop.requests().size(), qMin(pauses.size() + 1, 3));
    }

    void page_retries_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        // One entry for each failed attempt. "N/A" stands for attempts that failed without an
        // error status, such as a timeout or an answer that could not be read.
        QTest::addColumn<QStringList>("statuses");

        QTest::newRow("429 three times")
            << QList<Reply>(3, status_reply(429)) << QStringList { u"429"_s, u"429"_s, u"429"_s };
        // This fetch passes no turn, and the 5 seconds asked for do not shorten the wait.
        // load_refusals_data() has the handling under which Retry-After counts.
        QTest::newRow("429 and 503 asking for 5 s: the window waits its own 60 s")
            << QList<Reply> { status_reply(429, "5"), status_reply(503, "5") }
            << QStringList { u"429"_s, u"503"_s };
        QTest::newRow("not JSON under 200")
            << QList<Reply> { body_reply("<html>busy</html>", "text/html") }
            << QStringList { u"N/A"_s };
        QTest::newRow("timeout, then an error status, then an array")
            << QList<Reply> { silent_reply(), status_reply(502), body_reply("[]") }
            << QStringList { u"N/A"_s, u"502"_s, u"N/A"_s };
        // One bad product fails the whole attempt: the page is asked for again rather than
        // delivered without that product.
        QTest::newRow("malformed product data") << QList<Reply> {
            body_reply(R"({"results": [{"productDescriptionsLangData": [{}]}]})")
        } << QStringList { u"N/A"_s };
    }

    // The warnings, each followed by its wait, then the page as the shop serves it, timed over
    // the last request alone.
    void page_retries()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(QStringList, statuses);

        FakeShop shop(
            { .page_count = 3, .products_per_page = 10, .description_bytes = 200, .seed = 1 });
        shop.script(1, replies);
        // Gives the last request a known least length, the lower bound of the duration checked
        // below.
        shop.set_latency(100ms);
        FakeClock clock;
        SilencesPassed silences(shop, replies);
        WorkerSession session;
        QStringList warnings;
        const PageResult result
            = client_of(m_run, shop.domain(), clock, u"key"_s, silences.clock)
                  .fetch_page_data(session, 1, [&](const QString &line) { warnings << line; });

        QStringList expected;
        for (qsizetype attempt = 0; attempt < statuses.size(); ++attempt)
            expected << warning_text(1, statuses[attempt], int(attempt + 1));
        QCOMPARE(without_times(warnings), expected);
        QCOMPARE(clock.sleeps(), Waits(statuses.size(), 60s));
        QVERIFY2(result.success(), qPrintable(result.log_msg));
        // The duration differs from run to run, so it is masked here and checked by itself
        // afterwards.
        QCOMPARE(
            without_time(result.log_msg).replace(QRegularExpression(u"Czas: \\S+"_s), u"Czas: X"_s),
            u"[STRONA 1] SUKCES | Czas: X | Prod: 10"_s);
        const double duration = duration_of(result.log_msg);
        // At least the shop's latency of 0.1 s. A duration that included even one wait of 60 s
        // would break the upper bound.
        QVERIFY2(duration >= 0.1 && duration < 30, qPrintable(result.log_msg));

        ParserPool parsers(1);
        // The expected records come from passing the shop's own page through read_whole_page(), so
        // this checks that the client delivers the right page whole, not how CSV is written.
        const OrFailure<PageRecords> served
            = read_whole_page(answer_of(shop.catalogue_body(1)), parsers);
        QCOMPARE(result.processed_rows.bytes(), std::get<PageRecords>(served).csv.bytes());
    }

    // How a page meets a shop that refuses it for load, by what its turn says: handed back at
    // once to a pool that paces its requests, or a failed attempt waited out.
    void load_refusals_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<LoadRefusal>("handling");
        // Attempts the page used up in turns before this one. They count towards the same limit of
        // 15.
        QTest::addColumn<int>("earlier_failures");
        QTest::addColumn<PageEnd>("end");
        // -1: none.
        QTest::addColumn<int>("retry_after");
        // Failures to be carried into the page's next turn. It is 0 once the page has ended,
        // fetched or failed, and the refusal that hands a page back is not counted in it.
        QTest::addColumn<int>("failed_attempts");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<Waits>("waits");

        const LoadRefusal hand_back = LoadRefusal::HandBack;
        const LoadRefusal alone = LoadRefusal::FailedAttemptHonouringRetryAfter;
        QTest::newRow("429, handed back")
            << QList<Reply> { status_reply(429) } << hand_back << 0 << PageEnd::RefusedForLoad << -1
            << 0 << QStringList() << Waits();
        QTest::newRow("429 asking for 30 s, handed back with it")
            << QList<Reply> { status_reply(429, "30") } << hand_back << 0 << PageEnd::RefusedForLoad
            << 30 << 0 << QStringList() << Waits();
        QTest::newRow("503 asking for 2 s is a refusal for load")
            << QList<Reply> { status_reply(503, "2") } << hand_back << 0 << PageEnd::RefusedForLoad
            << 2 << 0 << QStringList() << Waits();
        // 86400 seconds are cut to 600, so one reply cannot hold up the run for a day.
        QTest::newRow("a day asked for is bounded to 10 min")
            << QList<Reply> { status_reply(429, "86400") } << hand_back << 0
            << PageEnd::RefusedForLoad << 600 << 0 << QStringList() << Waits();
        // Without Retry-After a 503 is not taken as a refusal for load, so even a turn that hands
        // refusals back warns and waits the fixed time.
        QTest::newRow("503 asking nothing is a failed attempt")
            << QList<Reply> { status_reply(503) } << hand_back << 0 << PageEnd::Fetched << -1 << 0
            << QStringList { warning_text(1, u"503"_s, 1) } << Waits { 60s };
        // Retry-After matters with 429 and 503 only: after a 500 the wait is 60 s, not the 2 s
        // asked for.
        QTest::newRow("500 asking for 2 s is a failed attempt")
            << QList<Reply> { status_reply(500, "2") } << hand_back << 0 << PageEnd::Fetched << -1
            << 0 << QStringList { warning_text(1, u"500"_s, 1) } << Waits { 60s };
        // Three earlier failures make the 500 the fourth attempt, which is warned about and waited
        // out. The 429 then hands the page back with 4 failures, not 5.
        QTest::newRow("the attempts of earlier turns go on counting")
            << QList<Reply> { status_reply(500), status_reply(429) } << hand_back << 3
            << PageEnd::RefusedForLoad << -1 << 4 << QStringList { warning_text(1, u"500"_s, 4) }
            << Waits { 60s };
        QTest::newRow("alone: 429 asking for 30 s is a failed attempt, waited 30 s")
            << QList<Reply> { status_reply(429, "30") } << alone << 0 << PageEnd::Fetched << -1 << 0
            << QStringList { warning_text(1, u"429"_s, 1, 30) } << Waits { 30s };
        QTest::newRow("alone: 429 asking nothing waits the fixed 60 s")
            << QList<Reply> { status_reply(429) } << alone << 0 << PageEnd::Fetched << -1 << 0
            << QStringList { warning_text(1, u"429"_s, 1) } << Waits { 60s };
        // With 14 failures behind it, this refusal is the fifteenth attempt. Nothing follows it,
        // so there is no warning and no wait, although the shop asked for 30 s.
        QTest::newRow("alone: a refusal at the 15th attempt ends the page")
            << QList<Reply> { status_reply(429, "30") } << alone << 14 << PageEnd::Failed << -1 << 0
            << QStringList() << Waits();
    }

    void load_refusals()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(LoadRefusal, handling);
        QFETCH(int, earlier_failures);
        QFETCH(PageEnd, end);
        QFETCH(int, retry_after);
        QFETCH(int, failed_attempts);
        QFETCH(QStringList, warnings);
        QFETCH(Waits, waits);

        FakeShop shop(
            { .page_count = 3, .products_per_page = 10, .description_bytes = 200, .seed = 1 });
        shop.script(1, replies);
        FakeClock clock;
        // A fresh state for each row, so that the refusals compared at the end start from zero.
        TestRunState run;
        const ProductSearchClient client = client_of(run, shop.domain(), clock);
        WorkerSession session;
        QStringList warned;
        const PageResult result = client.fetch_page_data(
            session, 1, [&](const QString &line) { warned << line; },
            { .failed_attempts = earlier_failures, .load_refusal = handling });

        QCOMPARE(result.end, end);
        QCOMPARE(result.retry_after ? int(result.retry_after->count()) : -1, retry_after);
        QCOMPARE(result.failed_attempts, failed_attempts);
        QCOMPARE(without_times(warned), warnings);
        QCOMPARE(clock.sleeps(), waits);
        // Restates the rule for a refusal over the script: a 429, or a 503 with Retry-After. The
        // replies 500 and 429 give 1. A refusal is counted whether the page is handed back or
        // waited out.
        const qint64 refusals = std::count_if(replies.begin(), replies.end(), [](const Reply &r) {
            return r.status == 429 || (r.status == 503 && !r.retry_after.isEmpty());
        });
        QCOMPARE(run.counters.snapshot().refused_requests, refusals);
    }

    void page_failures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("status");
        // The shop's port is known only once it runs, so the text holds {port}, which the test
        // replaces before comparing.
        QTest::addColumn<QString>("error");

        QTest::newRow("error status")
            << status_reply(500) << u"500"_s
            << u"status błędu 500 Internal Server Error z "
               "https://127.0.0.1:{port}/api/admin/v7/products/products/search"_s;
        // The error gives the path to the faulty entry by its indexes, so it can be found within a
        // large answer.
        QTest::newRow("entry without langId") << body_reply(
            R"({"results": [{"productId": 1, "productDescriptionsLangData": [{"productName": "x"}]}]})")
                                              << u"N/A"_s
                                              << u"błędne dane produktu: results[0]."
                                                 "productDescriptionsLangData[0] nie ma "
                                                 "\"langId\""_s;
    }

    void page_failures()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, status);
        QFETCH(QString, error);

        FakeShop shop;
        // As many refusals as there are attempts. With one fewer, the last attempt would get the
        // regular page and succeed.
        shop.script(0, QList<Reply>(15, reply));
        FakeClock clock;
        WorkerSession session;
        QStringList warnings;
        QList<qsizetype> waits_before_warning;
        const PageResult result = client_of(m_run, shop.domain(), clock)
                                      .fetch_page_data(session, 0, [&](const QString &line) {
                                          warnings << line;
                                          // Notes how many waits were over when the warning came:
                                          // 0 at the first, 1 at the second. This shows that a
                                          // warning is written before its wait, not after it.
                                          waits_before_warning << clock.sleeps().size();
                                      });

        QStringList expected;
        QList<qsizetype> expected_waits_before;
        for (int attempt = 1; attempt <= 14; ++attempt) {
            expected << warning_text(0, status, attempt);
            expected_waits_before << attempt - 1;
        }
        QCOMPARE(without_times(warnings), expected);
        QCOMPARE(waits_before_warning, expected_waits_before);
        QCOMPARE(clock.sleeps(), Waits(14, 60s));
        QCOMPARE(shop.requests().size(), 15);
        QVERIFY(!result.success());
        QVERIFY(result.processed_rows.bytes().isEmpty());
        QCOMPARE(without_time(result.log_msg),
                 u"[STRONA 0] ❌ PORAŻKA. Błąd: "_s
                     + error.replace(u"{port}"_s, QString::number(shop.port())));
    }

    // A page's records hold their part of the run's memory until they are written; what
    // reading them cost beyond that is given back as the page ends.
    void a_page_holds_what_its_records_take()
    {
        FakeShop shop({ .page_count = 2, .products_per_page = 50, .description_bytes = 4000 });
        FakeClock clock;
        TestRunState run(qint64(64) * 1024 * 1024);
        WorkerSession session;
        const PageResult result
            = client_of(run, shop.domain(), clock).fetch_page_data(session, 1, {});
        QVERIFY2(result.success(), qPrintable(result.log_msg));
        const PageBuffer &records = result.processed_rows;
        QCOMPARE_GE(records.charged(), records.bytes().size());
        // The charge follows the capacity of the buffer and not its size, since spare capacity
        // occupies memory too.
        QCOMPARE(records.charged(), records.bytes().capacity());
        // The result is still alive and is all that remains charged, so the memory taken for the
        // answer and its parsing has been given back.
        QCOMPARE(run.memory.in_use(), records.charged());
    }

    // A run without room for a page is no fault of the shop's, and its warnings say so.
    void a_page_the_memory_cannot_hold_is_not_called_a_ban()
    {
        FakeShop shop({ .page_count = 2, .products_per_page = 50, .description_bytes = 4000 });
        FakeClock clock;
        // 131072 bytes, the 0.125 MiB of the expected error. 50 products with about 4000 bytes of
        // description come to some 200000 bytes, so the page cannot fit even with nothing else in
        // memory.
        TestRunState run(qint64(128) * 1024);
        WorkerSession session;
        QStringList warnings;
        const PageResult result
            = client_of(run, shop.domain(), clock)
                  .fetch_page_data(session, 1, [&](const QString &line) { warnings << line; });
        QVERIFY(!result.success());
        QCOMPARE(without_times(warnings).first(),
                 u"[STRONA 1] ⚠️ BŁĄD N/A (Próba 1/15). LIMIT PAMIĘCI. Czekam 60s..."_s);
        QCOMPARE(without_time(result.log_msg),
                 u"[STRONA 1] ❌ PORAŻKA. Błąd: limit pamięci (127.0.0.1): ta odpowiedź "
                 "potrzebuje więcej niż cały limit pamięci pobierania, 0.125 MiB"_s);
        // A page that failed holds nothing, even while its result is still alive.
        QCOMPARE(run.memory.in_use(), 0);
    }

    void charset_of_the_answer_decoded()
    {
        FakeShop shop;
        // The name is "żółw" in ISO-8859-2's bytes, which are not UTF-8.
        shop.script(
            0,
            { body_reply("{\"results\": [{\"productId\": 1, \"productDescriptionsLangData\": "
                         "[{\"langId\": \"pol\", \"productName\": \"\xBF\xF3\xB3w\"}]}]}",
                         "application/json; charset=ISO-8859-2") });
        FakeClock clock;
        WorkerSession session;
        const PageResult result
            = client_of(m_run, shop.domain(), clock).fetch_page_data(session, 0, {});
        QVERIFY2(result.success(), qPrintable(result.log_msg));
        // The name comes out in UTF-8. The comma after the ID and the 23 that follow the name make
        // 25 fields, and those with no data stay empty.
        QCOMPARE(result.processed_rows.bytes(),
                 QByteArray("1,żółw") + QByteArray(23, ',') + "\r\n");
    }

    void product_id_beyond_64_bits_written_with_its_digits()
    {
        FakeShop shop;
        // The ID has 30 digits, while the largest 64-bit number has 20. Reading it as a double
        // would keep only about the first 16.
        shop.script(
            0, { body_reply(R"({"results": [{"productId": 123456789012345678901234567890}]})") });
        FakeClock clock;
        WorkerSession session;
        const PageResult result
            = client_of(m_run, shop.domain(), clock).fetch_page_data(session, 0, {});
        QVERIFY2(result.success(), qPrintable(result.log_msg));
        QCOMPARE(result.processed_rows.bytes(),
                 QByteArray("123456789012345678901234567890") + QByteArray(24, ',') + "\r\n");
        // A single request, so the large ID did not count as malformed data and cause a retry.
        QCOMPARE(shop.requests().size(), 1);
    }

    // Workers share the client and nothing else; each keeps its own connection for its pages.
    void workers_fetch_concurrently_over_their_own_connections()
    {
        constexpr int WORKERS = 6;
        constexpr int PAGES_PER_WORKER = 4;
        FakeShop shop({ .page_count = WORKERS * PAGES_PER_WORKER,
                        .products_per_page = 5,
                        .description_bytes = 200,
                        .seed = 7 });
        // Page 5 is the first page of worker 5, which later takes 11, 17 and 23. The refusal thus
        // falls on one worker while the others go on.
        shop.script(5, { status_reply(429) });
        FakeClock clock;
        const ProductSearchClient client = client_of(m_run, shop.domain(), clock);

        std::array<std::vector<PageResult>, WORKERS> results;
        std::array<QStringList, WORKERS> warnings;
        std::vector<std::thread> workers;
        workers.reserve(WORKERS);
        for (int worker = 0; worker < WORKERS; ++worker) {
            workers.emplace_back([&, worker] {
                // Made inside the thread, so that each worker has a session of its own and keeps
                // its connection from page to page.
                WorkerSession session;
                // Steps by the number of workers, so no page is taken twice: worker 2 fetches 2,
                // 8, 14 and 20.
                for (int page = worker; page < WORKERS * PAGES_PER_WORKER; page += WORKERS) {
                    // Each thread writes to its own slot of the two arrays, so they need no lock.
                    results[size_t(worker)].push_back(
                        client.fetch_page_data(session, page, [&](const QString &line) {
                            warnings[size_t(worker)] << line;
                        }));
                }
            });
        }
        // All threads are joined before the first check. A failed check returns from the function,
        // and destroying a std::thread that is still joinable would end the process.
        for (std::thread &worker : workers)
            worker.join();

        for (int worker = 0; worker < WORKERS; ++worker) {
            QCOMPARE(results[size_t(worker)].size(), PAGES_PER_WORKER);
            for (const PageResult &result : results[size_t(worker)]) {
                QVERIFY2(result.success(), qPrintable(result.log_msg));
                QCOMPARE(read_strict_csv(result.processed_rows.bytes()).records.size(), 5);
            }
        }
        QCOMPARE(without_times(warnings[5]), QStringList { warning_text(5, u"429"_s, 1) });
        // 24 pages and one retry make 25 requests over 6 connections, so a worker's connection is
        // reused for its later pages and also after the 429.
        QCOMPARE(shop.connections_accepted(), WORKERS);
    }

private:
    // What the clients of one test share, as the requests of a run do.
    TestRunState m_run;
};

VELMORA_TEST_MAIN(TestProductSearchClient, QCoreApplication)
#include "tst_product_search_client.moc"
