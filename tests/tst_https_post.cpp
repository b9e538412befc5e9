#include "endpoint.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "https_post.h"
#include "scoped_environment.h"
#include "test_main.h"
#include "test_run_state.h"
#include "tls_session_share.h"
#include "trust_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using fakeshop::Certificate;
using fakeshop::FakeShop;
using fakeshop::Reply;

Q_DECLARE_METATYPE(fakeshop::Certificate)
Q_DECLARE_METATYPE(fakeshop::Reply::Mode)

namespace {

const QByteArray SEARCH_PATH = "/api/admin/v7/products/products/search";

// What a run gives each of its requests, shared by those of these tests. Its certificates are
// those the test process trusts: made at its first use, after main() has named them.
TestRunState &run_state()
{
    static TestRunState state;
    return state;
}

// A request with what a run gives each of its requests.
HttpsRequest request_to(const QString &url, HttpHeaders headers, std::chrono::milliseconds timeout)
{
    HttpsRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.body = "{}";
    request.timeout = timeout;
    request.memory = &run_state().memory;
    request.trust = &run_state().trust;
    return request;
}

// The probe's request, as the client sends it, to the shop behind `domain`.
HttpsRequest search_request(const QString &domain, std::chrono::milliseconds timeout = 10s)
{
    HttpsRequest request = request_to(endpoint_url(domain), request_headers(u"key"_s), timeout);
    request.body = R"({"params": {"returnProducts": "active", "resultsPage": 0}})";
    return request;
}

QList<QByteArray> header_values(const fakeshop::ReceivedRequest &request, const QByteArray &name)
{
    QList<QByteArray> values;
    for (const auto &[header, value] : request.headers) {
        if (header.compare(name, Qt::CaseInsensitive) == 0)
            values << value;
    }
    return values;
}

QString failure_text(const OrFailure<HttpAnswer> &outcome)
{
    const auto *failure = std::get_if<AttemptFailure>(&outcome);
    return failure ? failure->description : QString();
}

// One exchange on a thread of its own, its silences measured on a clock the test moves on, so
// that a silence passes as soon as the test knows the server has fallen silent. Abandoned, if
// the test ends first.
class Exchange
{
public:
    explicit Exchange(HttpsRequest request)
    {
        request.clock = &clock;
        request.stop = m_stop.get_token();
        m_thread = std::thread([this, request] {
            CurlEasy easy;
            m_outcome = https_post(easy, request);
            m_done = true;
        });
    }
    ~Exchange()
    {
        m_stop.request_stop();
        m_thread.join();
    }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    bool done() const { return m_done; }
    // Once done().
    const OrFailure<HttpAnswer> &outcome() const { return m_outcome; }

    // The server has said nothing since: each look moves the clock on by `silence` again,
    // until the exchange ends. A leap while bytes of the server are still waiting to be read
    // makes no silence, so one leap may not be enough.
    bool done_after_silence(std::chrono::milliseconds silence)
    {
        clock.advance(silence);
        return done();
    }

    FakeClock clock;

private:
    std::stop_source m_stop;
    OrFailure<HttpAnswer> m_outcome = AttemptFailure {};
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

// Lets the shop go on after each of its steps, once `pause` has passed on the exchange's clock,
// until the exchange ends. `steps()` counts the steps the shop has taken.
void answer_step_by_step(FakeShop &shop, Exchange &exchange, const std::function<int()> &steps,
                         std::chrono::milliseconds pause)
{
    for (int step = 1; !exchange.done(); ++step) {
        QTRY_VERIFY(steps() >= step || exchange.done());
        exchange.clock.advance(pause);
        shop.release_held_replies();
        shop.let_next_piece_go();
    }
}

// libcurl alone shaking hands with the shop, loading `sources` for its connection itself: its
// words when the handshake fails, empty when it succeeds. Nothing is asked of the shop.
QString handshake_failure_of_libcurl_alone(const FakeShop &shop, const TrustSources &sources)
{
    CURL *curl = curl_easy_init();
    const QByteArray url = "https://" + shop.domain().toUtf8() + "/";
    char words[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO,
                     sources.bundle.isEmpty() ? nullptr : sources.bundle.constData());
    curl_easy_setopt(curl, CURLOPT_CAPATH,
                     sources.directory.isEmpty() ? nullptr : sources.directory.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, words);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return code == CURLE_OK ? QString() : QString::fromUtf8(words);
}

// The certificates a store trusts, as many as it holds.
int trusted_count(const TrustStore &store)
{
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get()));
}

} // namespace

class TestHttpsPost : public QObject
{
    Q_OBJECT

private slots:
    void control_characters_are_never_sent_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");

        QTest::newRow("CR LF") << u"key\r\nX-Injected: 1"_s << u"000D"_s;
        QTest::newRow("LF alone") << u"key\nX-Injected: 1"_s << u"000A"_s;
        QTest::newRow("NUL") << QStringView(u"key\0rest", 8).toString() << u"0000"_s;
        QTest::newRow("TAB") << u"key\tkey"_s << u"0009"_s;
        QTest::newRow("DEL") << u"key\x7F"_s << u"007F"_s;
        QTest::newRow("C1 next line") << u"key\u0085"_s << u"0085"_s;
    }

    // Port 9 of the loopback has no listener: had the request gone out, the failure would be
    // a refused connection instead.
    void control_characters_are_never_sent()
    {
        QFETCH(QString, value);
        QFETCH(QString, code);

        CurlEasy easy;
        const HttpsRequest request
            = request_to(u"https://127.0.0.1:9/api"_s,
                         { { u"accept"_s, u"application/json"_s }, { u"X-API-KEY"_s, value } }, 1s);
        const OrFailure<HttpAnswer> outcome = https_post(easy, request);
        QVERIFY(std::holds_alternative<AttemptFailure>(outcome));
        QCOMPARE(std::get<AttemptFailure>(outcome).description,
                 u"nieprawidłowy nagłówek: wartość X-API-KEY zawiera znak sterujący U+%1, więc "
                 "zapytania nie wysłano"_s.arg(code));
    }

    void unusable_urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");

        QTest::newRow("empty host")
            << u"https:///api"_s << u"nieprawidłowy adres URL: brak nazwy domeny w https:///api"_s;
        QTest::newRow("empty host with a port")
            << u"https://:443/api"_s
            << u"nieprawidłowy adres URL: brak nazwy domeny w https://:443/api"_s;
        QTest::newRow("blank in the host")
            << u"https://shop example/api"_s
            << u"nieprawidłowy adres URL: https://shop example/api"_s;
    }

    void unusable_urls()
    {
        QFETCH(QString, url);
        QFETCH(QString, error);

        CurlEasy easy;
        const OrFailure<HttpAnswer> outcome = https_post(easy, request_to(url, {}, 1s));
        QVERIFY(std::holds_alternative<AttemptFailure>(outcome));
        QCOMPARE(std::get<AttemptFailure>(outcome).description, error);
    }

    void refused_connection_names_kind_and_host()
    {
        CurlEasy easy;
        const OrFailure<HttpAnswer> outcome
            = https_post(easy, request_to(u"https://127.0.0.1:9/api"_s, {}, 1s));
        QVERIFY(std::holds_alternative<AttemptFailure>(outcome));
        const AttemptFailure failure = std::get<AttemptFailure>(outcome);
        QVERIFY2(failure.description.startsWith(u"nie udało się połączyć (127.0.0.1): "_s),
                 qPrintable(failure.description));
        QCOMPARE(failure.status, std::nullopt);
    }

    // T bounds each silence, not the exchange. The server's steps are its request received, or
    // each part of a trickled answer written; after each the test lets `pause` pass on the
    // exchange's clock and lets the server go on, or, when the server falls `silent` after its
    // first step, lets T pass over and over.
    void timeout_bounds_silence_data()
    {
        QTest::addColumn<Reply::Mode>("mode");
        QTest::addColumn<int>("delay_ms");
        QTest::addColumn<int>("interval_ms");
        QTest::addColumn<int>("pause_ms");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("error_start");

        const QString timed_out = u"przekroczony czas (127.0.0.1): nic nie nadeszło przez 10 s"_s;
        QTest::newRow("answer within T")
            << Reply::Mode::Held << 0 << 0 << 5000 << false << QString();
        QTest::newRow("trickle that outlasts T")
            << Reply::Mode::Stepped << 0 << 0 << 5000 << false << QString();
        QTest::newRow("silence before the answer")
            << Reply::Mode::Whole << 4000 << 0 << 0 << true << timed_out;
        QTest::newRow("silence after the headers")
            << Reply::Mode::Trickle << 0 << 4000 << 0 << true << timed_out;
        QTest::newRow("no answer at all")
            << Reply::Mode::Silent << 0 << 0 << 0 << true << timed_out;
        QTest::newRow("connection dropped mid-body")
            << Reply::Mode::Reset << 0 << 0 << 0 << false << u"zerwane połączenie (127.0.0.1): "_s;
    }

    void timeout_bounds_silence()
    {
        QFETCH(Reply::Mode, mode);
        QFETCH(int, delay_ms);
        QFETCH(int, interval_ms);
        QFETCH(int, pause_ms);
        QFETCH(bool, silent);
        QFETCH(QString, error_start);

        FakeShop shop;
        Reply reply;
        reply.mode = mode;
        reply.delay = std::chrono::milliseconds(delay_ms);
        reply.interval = std::chrono::milliseconds(interval_ms);
        shop.script(0, { reply });
        const bool trickled = mode == Reply::Mode::Trickle || mode == Reply::Mode::Stepped;
        const std::function<int()> steps = [&] {
            return trickled ? shop.trickled_parts() : int(shop.requests().size());
        };
        const HttpsRequest request = search_request(shop.domain(), 10s);
        Exchange exchange(request);

        if (silent) {
            QTRY_VERIFY(steps() > 0);
            QTRY_VERIFY(exchange.done_after_silence(request.timeout));
        } else {
            answer_step_by_step(shop, exchange, steps, std::chrono::milliseconds(pause_ms));
        }
        if (error_start.isEmpty()) {
            QVERIFY2(std::holds_alternative<HttpAnswer>(exchange.outcome()),
                     qPrintable(failure_text(exchange.outcome())));
            QCOMPARE(std::get<HttpAnswer>(exchange.outcome()).body.bytes(), shop.catalogue_body(0));
        } else {
            QVERIFY2(failure_text(exchange.outcome()).startsWith(error_start),
                     qPrintable(failure_text(exchange.outcome())));
        }
    }

    void stalled_tls_handshake_times_out()
    {
        fakeshop::SilentListener listener;
        const HttpsRequest request = search_request(listener.domain(), 10s);
        Exchange exchange(request);
        QTRY_VERIFY(listener.connections_accepted() > 0);
        QTRY_VERIFY(exchange.done_after_silence(request.timeout));
        QVERIFY2(failure_text(exchange.outcome()).startsWith(u"przekroczony czas (127.0.0.1): "_s),
                 qPrintable(failure_text(exchange.outcome())));
    }

    void certificate_verified_data()
    {
        QTest::addColumn<Certificate>("certificate");
        QTest::addColumn<QString>("error_start");

        QTest::newRow("issued by the trusted authority") << Certificate::Trusted << QString();
        QTest::newRow("issued for another host")
            << Certificate::WrongHost << u"odrzucony certyfikat (127.0.0.1): "_s;
        QTest::newRow("self-signed")
            << Certificate::SelfSigned << u"odrzucony certyfikat (127.0.0.1): "_s;
        // libcurl's words quote the name, which must reach no terminal raw.
        QTest::newRow("issued for a name that would reverse the line and clear the screen")
            << Certificate::ControlName
            << u"odrzucony certyfikat (127.0.0.1): SSL: certificate subject name "
               "'\\u202eetats\\x1b[2J' does not match target host name '127.0.0.1'"_s;
    }

    void certificate_verified()
    {
        QFETCH(Certificate, certificate);
        QFETCH(QString, error_start);

        FakeShop shop({}, certificate);
        CurlEasy easy;
        const OrFailure<HttpAnswer> outcome = https_post(easy, search_request(shop.domain()));
        if (error_start.isEmpty()) {
            QVERIFY2(std::holds_alternative<HttpAnswer>(outcome),
                     qPrintable(failure_text(outcome)));
            QCOMPARE(std::get<HttpAnswer>(outcome).status, 200);
        } else {
            QVERIFY2(failure_text(outcome).startsWith(error_start),
                     qPrintable(failure_text(outcome)));
            QVERIFY(shop.requests().isEmpty());
        }
    }

    // As OpenSSL's tools do, SSL_CERT_FILE replaces the system's certificates; without it, a
    // client trusts those libcurl was built to load.
    void trusted_certificates_come_from_where_libcurl_would_load_them_data()
    {
        QTest::addColumn<QByteArray>("cert_file");
        QTest::addColumn<bool>("systems");

        QTest::newRow("a bundle named") << QByteArray("/srv/trusted.pem") << false;
        QTest::newRow("none named") << QByteArray() << true;
    }

    void trusted_certificates_come_from_where_libcurl_would_load_them()
    {
        QFETCH(QByteArray, cert_file);
        QFETCH(bool, systems);

        const ScopedEnvironment trusted("SSL_CERT_FILE", cert_file);
        CURL *curl = curl_easy_init();
        QVERIFY(curl);
        const char *libcurl_bundle = nullptr;
        const char *libcurl_directory = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CAINFO, &libcurl_bundle);
        curl_easy_getinfo(curl, CURLINFO_CAPATH, &libcurl_directory);
        const QByteArray bundle = systems ? QByteArray(libcurl_bundle) : cert_file;
        const QByteArray directory = systems ? QByteArray(libcurl_directory) : QByteArray();
        curl_easy_cleanup(curl);

        const TrustSources sources = TrustSources::of_environment();
        QCOMPARE(sources.bundle, bundle);
        QCOMPARE(sources.directory, directory);
        QVERIFY(!sources.bundle.isEmpty());
    }

    // A run's store holds what libcurl would load from the same sources and checks as strictly:
    // each handshake ends as it does when libcurl alone loads them for its connection, down to
    // the words of a failure.
    void trust_store_checks_as_libcurl_does_data()
    {
        QTest::addColumn<Certificate>("certificate");
        QTest::addColumn<QByteArray>("cert_file"); // SSL_CERT_FILE; empty: unset
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("error_start");

        const QByteArray authority = fakeshop::test_ca_bundle_path().toLocal8Bit();
        const QString rejected = u"odrzucony certyfikat (127.0.0.1): "_s;
        const QString unusable = u"nie da się użyć pliku certyfikatów CA (127.0.0.1): "_s;
        QTest::newRow("issued by the trusted authority")
            << Certificate::Trusted << authority << true << QString();
        QTest::newRow("issued by it for another host")
            << Certificate::WrongHost << authority << true << rejected;
        QTest::newRow("issued by no trusted authority")
            << Certificate::SelfSigned << authority << true << rejected;
        QTest::newRow("trusting another authority")
            << Certificate::Trusted
            << fakeshop::certificate_path(Certificate::SelfSigned).toLocal8Bit() << true
            << rejected;
        QTest::newRow("trusting the shop's own certificate")
            << Certificate::Trusted
            << fakeshop::certificate_path(Certificate::Trusted).toLocal8Bit() << true << QString();
        QTest::newRow("the system's certificates")
            << Certificate::Trusted << QByteArray() << true << rejected;
        QTest::newRow("a bundle that is not there")
            << Certificate::Trusted << QByteArray("/nonexistent/ca.pem") << false << unusable;
        QTest::newRow("a bundle without a certificate")
            << Certificate::Trusted << QByteArray("/dev/null") << false << unusable;
    }

    void trust_store_checks_as_libcurl_does()
    {
        QFETCH(Certificate, certificate);
        QFETCH(QByteArray, cert_file);
        QFETCH(bool, loaded);
        QFETCH(QString, error_start);

        const ScopedEnvironment trusted("SSL_CERT_FILE", cert_file);
        FakeShop shop({}, certificate);
        const TrustStore store;
        HttpsRequest through_store = search_request(shop.domain());
        through_store.trust = &store;
        CurlEasy easy;
        const OrFailure<HttpAnswer> stored = https_post(easy, through_store);

        QCOMPARE(store.get() != nullptr, loaded);
        const QString libcurl_words = handshake_failure_of_libcurl_alone(shop, store.sources());
        QCOMPARE(failure_text(stored),
                 libcurl_words.isEmpty() ? QString() : error_start + libcurl_words);
        if (error_start.isEmpty()) {
            QVERIFY2(std::holds_alternative<HttpAnswer>(stored), qPrintable(failure_text(stored)));
            QCOMPARE(std::get<HttpAnswer>(stored).status, 200);
        } else {
            QVERIFY2(failure_text(stored).startsWith(error_start),
                     qPrintable(failure_text(stored)));
            QVERIFY(shop.requests().isEmpty());
        }
    }

    // SSL_CERT_FILE replaces the system's certificates: a run's connections trust what it names
    // and nothing libcurl was built to load besides.
    void a_store_trusts_its_sources_alone()
    {
        const TrustStore store(TrustSources { fakeshop::test_ca_bundle_path().toLocal8Bit(), {} });
        QVERIFY(store.get());
        QCOMPARE(trusted_count(store), 1);
        FakeShop shop;
        HttpsRequest request = search_request(shop.domain());
        request.trust = &store;
        CurlEasy easy;
        const OrFailure<HttpAnswer> outcome = https_post(easy, request);
        QVERIFY2(std::holds_alternative<HttpAnswer>(outcome), qPrintable(failure_text(outcome)));
        QCOMPARE(trusted_count(store), 1);
    }

    // Shops move between their bare name and "www.": such a redirect keeps the key. A 307 or
    // 308 keeps the request whole; a 303, and a 301 or 302 after a POST, ask again with GET,
    // as libcurl and browsers do (the stand-in shop answers a GET with 404).
    void redirect_to_the_shops_www_name_is_followed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("final_status");

        QTest::newRow("307 keeps the POST") << 307 << QByteArray("POST") << 200;
        QTest::newRow("308 keeps the POST") << 308 << QByteArray("POST") << 200;
        QTest::newRow("301 turns it into a GET") << 301 << QByteArray("GET") << 404;
        QTest::newRow("302 turns it into a GET") << 302 << QByteArray("GET") << 404;
        QTest::newRow("303 turns it into a GET") << 303 << QByteArray("GET") << 404;
    }

    void redirect_to_the_shops_www_name_is_followed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(int, final_status);

        FakeShop shop;
        const QByteArray port = QByteArray::number(shop.port());
        const QByteArray target = "https://www.localhost:" + port + SEARCH_PATH;
        Reply redirect;
        redirect.status = status;
        redirect.location = target;
        redirect.body = "{}";
        shop.script(0, { redirect });
        CurlEasy easy;
        const OrFailure<HttpAnswer> outcome
            = https_post(easy, search_request(u"localhost:"_s + QString::fromLatin1(port)));

        QVERIFY2(std::holds_alternative<HttpAnswer>(outcome), qPrintable(failure_text(outcome)));
        const HttpAnswer &answer = std::get<HttpAnswer>(outcome);
        const QList<fakeshop::ReceivedRequest> requests = shop.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].method, method);
        QCOMPARE(requests[1].body, method == "POST" ? requests[0].body : QByteArray());
        QCOMPARE(header_values(requests[1], "X-API-KEY"), QList<QByteArray> { "key" });
        QCOMPARE(header_values(requests[1], "Host"), QList<QByteArray> { "www.localhost:" + port });
        QCOMPARE(answer.status, final_status);
        QCOMPARE(answer.url, QString::fromLatin1(target));
        if (final_status == 200) {
            QCOMPARE(answer.reason_phrase, QByteArray("OK"));
            QCOMPARE(answer.body.bytes(), shop.catalogue_body(0));
        }
    }

    // A redirect elsewhere is not followed: the key stays with the shop.
    void redirect_refused_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("redirects");
        QTest::addColumn<QString>("error");

        QTest::newRow("to plain http: the key never travels in the clear")
            << QByteArray("http://127.0.0.1:{port}") << 1
            << u"odrzucone przekierowanie (127.0.0.1): dozwolone jest tylko przekierowanie na "
               "https, a nie na http://127.0.0.1:{port}"_s
                + QString::fromLatin1(SEARCH_PATH);
        QTest::newRow("to plain http, with a path that would reverse the line")
            << u"http://127.0.0.1:{port}/\u202eetats\u001b[2J"_s.toUtf8() << 1
            << u"odrzucone przekierowanie (127.0.0.1): dozwolone jest tylko przekierowanie na "
               "https, a nie na http://127.0.0.1:{port}/\\u202eetats%1B[2J"_s
                + QString::fromLatin1(SEARCH_PATH);
        QTest::newRow("to another host with a valid certificate")
            << QByteArray("https://localhost:{port}") << 1
            << u"odrzucone przekierowanie (127.0.0.1): cel localhost:{port} to inny serwer niż "
               "sklep, więc klucza API tam nie wysłano"_s;
        QTest::newRow("to another port of the same host")
            << QByteArray("https://127.0.0.1:1") << 1
            << u"odrzucone przekierowanie (127.0.0.1): cel 127.0.0.1:1 to inny serwer niż "
               "sklep, więc klucza API tam nie wysłano"_s;
        QTest::newRow("more than 30") << QByteArray("https://127.0.0.1:{port}") << 31
                                      << u"za dużo przekierowań (127.0.0.1): ponad 30"_s;
    }

    void redirect_refused()
    {
        QFETCH(QByteArray, location);
        QFETCH(int, redirects);
        QFETCH(QString, error);

        FakeShop shop;
        const QByteArray port = QByteArray::number(shop.port());
        Reply redirect;
        redirect.status = 307;
        redirect.body = "{}";
        redirect.location = location.replace("{port}", port) + SEARCH_PATH;
        shop.script(0, QList<Reply>(redirects, redirect));
        CurlEasy easy;
        const OrFailure<HttpAnswer> outcome = https_post(easy, search_request(shop.domain()));
        QCOMPARE(failure_text(outcome), error.replace(u"{port}"_s, QString::fromLatin1(port)));
        // Only the shop itself was asked, each time by its own name.
        const QList<fakeshop::ReceivedRequest> requests = shop.requests();
        QCOMPARE(requests.size(), redirects);
        for (const fakeshop::ReceivedRequest &request : requests)
            QCOMPARE(header_values(request, "Host"), QList<QByteArray> { "127.0.0.1:" + port });
    }

    // An answer that unpacks to more than its bound is cut off there, with the bound named,
    // whatever it weighs on the wire; so is one that, alone, fills the run's whole memory.
    void compressed_answers_are_bounded_when_decoded_data()
    {
        QTest::addColumn<qint64>("memory_limit");
        QTest::addColumn<QString>("error");

        QTest::newRow("past the answer limit")
            << RUN_MEMORY_BUDGET_BYTES
            << u"za duża odpowiedź (127.0.0.1): po rozpakowaniu ponad 1 MiB, limit jednej "
               "odpowiedzi"_s;
        QTest::newRow("past the run's memory")
            << qint64(512 * 1024)
            << u"limit pamięci (127.0.0.1): ta odpowiedź potrzebuje więcej niż cały limit pamięci "
               "pobierania, 0.5 MiB"_s;
    }

    void compressed_answers_are_bounded_when_decoded()
    {
        QFETCH(qint64, memory_limit);
        QFETCH(QString, error);

        FakeShop shop;
        shop.script(0, { fakeshop::gzip_bomb_reply(qint64(64) * 1024 * 1024) });
        PageMemory memory(memory_limit);
        HttpsRequest request = search_request(shop.domain());
        request.answer_limit_bytes = qint64(1024) * 1024;
        request.memory = &memory;
        CurlEasy easy;
        const OrFailure<HttpAnswer> outcome = https_post(easy, request);
        QCOMPARE(failure_text(outcome), error);
        QCOMPARE(std::get<AttemptFailure>(outcome).memory_limit,
                 memory_limit < request.answer_limit_bytes);
        QCOMPARE(memory.in_use(), 0);
    }

    // A request goes out with no room, and its answer, once it has none, waits for it however
    // long; it is whole once room is given back: the wait is no silence of the server's,
    // neither while it lasts nor when the server pauses right after it. The rest of an answer
    // that arrived during the wait is read at once, not after a silence.
    void an_answer_waits_for_room_data()
    {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("pieces_before_the_wait");
        QTest::addColumn<int>("pieces_during_the_wait");

        QTest::newRow("while the answer arrives") << 8 << 1 << 0;
        // Each piece is a TLS record of its own, more of them than a client that read one a
        // second, one per turn of its loop's longest wait, would read while a test waits.
        QTest::newRow("while the answer arrives, its rest arriving meanwhile") << 32 << 1 << 31;
    }

    void an_answer_waits_for_room()
    {
        QFETCH(int, pieces);
        QFETCH(int, pieces_before_the_wait);
        QFETCH(int, pieces_during_the_wait);

        FakeShop shop;
        Reply stepped;
        stepped.mode = Reply::Mode::Stepped;
        stepped.chunks = pieces;
        shop.script(0, { stepped });
        const qint64 limit = qint64(4) * 1024 * 1024;
        PageMemory memory(limit);
        PageBuffer others(memory);
        QVERIFY(!others.charge_up_to(limit));
        HttpsRequest request = search_request(shop.domain(), 10s);
        request.memory = &memory;
        Exchange exchange(request);
        for (int piece = 1; piece <= pieces_before_the_wait; ++piece) {
            QTRY_COMPARE(shop.trickled_parts(), piece);
            shop.let_next_piece_go();
        }
        QTRY_COMPARE(memory.waiting(), 1);
        QCOMPARE(shop.requests().size(), 1);
        // The headers count as the shop's first part.
        const int parts_before = 1 + pieces_before_the_wait;
        for (int piece = 0; piece < pieces_during_the_wait; ++piece)
            shop.let_next_piece_go();
        QTRY_COMPARE(shop.trickled_parts(), parts_before + pieces_during_the_wait);
        exchange.clock.advance(3 * request.timeout);
        others = PageBuffer();
        answer_step_by_step(
            shop, exchange, [&shop] { return shop.trickled_parts(); }, 0ms);
        // An exchange that never ended has no outcome to read yet.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(failure_text(exchange.outcome()), QString());
        QCOMPARE(std::get<HttpAnswer>(exchange.outcome()).body.bytes(), shop.catalogue_body(0));
        QCOMPARE_GE(memory.in_use(), shop.catalogue_body(0).size());
    }

    void a_stop_request_abandons_the_exchange()
    {
        FakeShop shop;
        Reply silent;
        silent.mode = Reply::Mode::Silent;
        shop.script(0, { silent });
        std::stop_source stop;
        HttpsRequest request = search_request(shop.domain(), 30s);
        request.stop = stop.get_token();
        std::thread stopper([&] {
            // Stops once the request has reached the shop, which then never answers.
            while (shop.requests().isEmpty())
                std::this_thread::yield();
            stop.request_stop();
        });
        QElapsedTimer timer;
        timer.start();
        CurlEasy easy;
        const OrFailure<HttpAnswer> outcome = https_post(easy, request);
        stopper.join();
        QCOMPARE(failure_text(outcome),
                 u"przerwane zapytanie (127.0.0.1): pobieranie zatrzymano"_s);
        QVERIFY2(timer.elapsed() < 10'000, qPrintable(QString::number(timer.elapsed())));
    }

    // Error answers too leave the connection open for the next request of the same handle.
    void one_handle_keeps_one_connection()
    {
        FakeShop shop;
        Reply busy;
        busy.status = 429;
        busy.body = R"({"error": "slow down"})";
        shop.script(0, { busy });
        CurlEasy easy;
        QCOMPARE(std::get<HttpAnswer>(https_post(easy, search_request(shop.domain()))).status, 429);
        for (int request = 0; request < 3; ++request)
            QCOMPARE(std::get<HttpAnswer>(https_post(easy, search_request(shop.domain()))).status,
                     200);
        QCOMPARE(shop.requests().size(), 4);
        QCOMPARE(shop.connections_accepted(), 1);
    }

    // A shop may send more than it was asked for: a whole answer behind the one asked for,
    // there before the next request goes out. Read as the next request's answer, it would put
    // one page's products in another's place. Pages of one product fit both in one record.
    void an_answer_nobody_asked_for_is_never_taken_for_the_next_data()
    {
        QTest::addColumn<bool>("own_record");

        QTest::newRow("in the record that ends the answer") << false;
        QTest::newRow("in a record of its own") << true;
    }

    void an_answer_nobody_asked_for_is_never_taken_for_the_next()
    {
        QFETCH(bool, own_record);

        FakeShop shop({ .page_count = 3, .products_per_page = 1 });
        Reply followed;
        followed.unasked_page = 2;
        followed.unasked_in_own_record = own_record;
        shop.script(0, { followed });
        CurlEasy easy;
        const OrFailure<HttpAnswer> asked = https_post(easy, search_request(shop.domain()));
        QVERIFY2(std::holds_alternative<HttpAnswer>(asked), qPrintable(failure_text(asked)));
        QCOMPARE(std::get<HttpAnswer>(asked).body.bytes(), shop.catalogue_body(0));

        const OrFailure<HttpAnswer> next = https_post(easy, search_request(shop.domain()));
        QVERIFY2(std::holds_alternative<HttpAnswer>(next), qPrintable(failure_text(next)));
        QCOMPARE(std::get<HttpAnswer>(next).body.bytes(), shop.catalogue_body(0));
        QCOMPARE(shop.requests().size(), 2);
        QCOMPARE(shop.connections_accepted(), 2);
    }

    void handshakes_resumed_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("resumed");

        QTest::newRow("handles given one share resume its session") << true << 2;
        QTest::newRow("handles on their own shake hands in full") << false << 0;
    }

    // Only the first connection of handles that share their sessions pays the full handshake.
    void handshakes_resumed()
    {
        QFETCH(bool, shared);
        QFETCH(int, resumed);

        FakeShop shop;
        TlsSessionShare sessions;
        for (int handle = 0; handle < 3; ++handle) {
            CurlEasy easy(shared ? &sessions : nullptr);
            QCOMPARE(std::get<HttpAnswer>(https_post(easy, search_request(shop.domain()))).status,
                     200);
        }
        QCOMPARE(shop.connections_accepted(), 3);
        QCOMPARE(shop.resumed_handshakes(), resumed);
    }
};

VELMORA_TEST_MAIN(TestHttpsPost, QCoreApplication)
#include "tst_https_post.moc"
