/*
 * Exercises a local HTTPS shop through a curl client, so that other tests can rely on its
 * behaviour. A test scripts replies for given pages, posts search requests and compares the
 * answers with the script or the generated catalogue, and often with what the shop counted:
 * requests, connections, refusals. Where a reply is held back or silent, the request runs in a
 * second thread, and the shop must release the reply or be destroyed before that thread is joined.
 */
#include "fake_shop.h"
#include "shop_client.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <curl/curl.h>

#include <memory>
#include <thread>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using fakeshop::Certificate;
using fakeshop::FakeShop;
using fakeshop::Reply;

// These let QTest::addColumn and QFETCH carry the types in a QVariant.
Q_DECLARE_METATYPE(fakeshop::Certificate)
Q_DECLARE_METATYPE(fakeshop::Reply::Mode)
Q_DECLARE_METATYPE(CURLcode)

class TestFakeShop : public QObject
{
    Q_OBJECT

private slots:
    void certificates_verify_only_when_issued_for_the_host_data()
    {
        QTest::addColumn<Certificate>("certificate");
        QTest::addColumn<QString>("host");
        QTest::addColumn<CURLcode>("expected");
        QTest::newRow("trusted, by address") << Certificate::Trusted << u"127.0.0.1"_s << CURLE_OK;
        QTest::newRow("trusted, by name") << Certificate::Trusted << u"localhost"_s << CURLE_OK;
        // curl reports a wrong host name and an untrusted issuer with the same code, so these two
        // rows expect the same result for different reasons.
        QTest::newRow("another host's")
            << Certificate::WrongHost << u"127.0.0.1"_s << CURLE_PEER_FAILED_VERIFICATION;
        QTest::newRow("self-signed")
            << Certificate::SelfSigned << u"127.0.0.1"_s << CURLE_PEER_FAILED_VERIFICATION;
    }

    void certificates_verify_only_when_issued_for_the_host()
    {
        QFETCH(Certificate, certificate);
        QFETCH(QString, host);
        QFETCH(CURLcode, expected);
        FakeShop shop({}, certificate);
        // The address is put together here so that one server can be reached both by number and by
        // name; the certificate is checked against the host in this address.
        const ShopAnswer answer
            = ShopClient().post(host + u':' + QString::number(shop.port()), search_request_body(0));
        QCOMPARE(answer.code, expected);
    }

    void catalogue_pages_are_json_with_their_products_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("products");
        QTest::newRow("first") << 0 << 4;
        QTest::newRow("last") << 2 << 4;
        // Pages count from 0, so with three pages the last is 2. Page 3 is still answered with
        // status 200 and the total of 3, only with no products.
        QTest::newRow("beyond the catalogue") << 3 << 0;
    }

    void catalogue_pages_are_json_with_their_products()
    {
        QFETCH(int, page);
        QFETCH(int, products);
        FakeShop shop({ .page_count = 3, .products_per_page = 4 });
        const ShopAnswer answer = ShopClient().post(shop.domain(), search_request_body(page));
        QCOMPARE(answer.status, 200L);
        QCOMPARE(answer.body, shop.catalogue_body(page));

        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(answer.body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value(u"resultsNumberPage"_s).toInt(), 3);
        const QJsonArray results = object.value(u"results"_s).toArray();
        QCOMPARE(results.size(), products);
        for (const QJsonValue product : results) {
            // The identifier must be a JSON number; a string of digits would fail here.
            QVERIFY(product[u"productId"_s].isDouble());
            QVERIFY(product[u"productDescriptionsLangData"_s].isArray());
        }
    }

    // The client's tests lean on these awkward texts being there.
    void catalogue_holds_awkward_text()
    {
        // Two pages of 30 products give the 60 identifiers expected below.
        const FakeShop shop({ .page_count = 2, .products_per_page = 30, .description_bytes = 400 });
        QSet<qint64> ids;
        QSet<QString> languages;
        QString texts;
        int products_missing_a_language = 0;
        for (int page = 0; page < 2; ++page) {
            const QJsonArray results
                = QJsonDocument::fromJson(shop.catalogue_body(page))[u"results"_s].toArray();
            for (const QJsonValue product : results) {
                ids.insert(product[u"productId"_s].toInteger());
                const QJsonArray entries = product[u"productDescriptionsLangData"_s].toArray();
                // The comparison adds 1 for a product with fewer than eight language entries and 0
                // otherwise.
                products_missing_a_language += entries.size() < 8;
                for (const QJsonValue entry : entries) {
                    languages.insert(entry[u"langId"_s].toString());
                    texts += entry[u"productName"_s].toString()
                        + entry[u"productDescription"_s].toString()
                        + entry[u"productLongDescription"_s].toString();
                }
            }
        }
        // The set drops duplicates, so a size of 60 shows that no identifier repeats within a page
        // or across the two.
        QCOMPARE(ids.size(), 60);
        QCOMPARE(languages,
                 QSet<QString>({ u"pol"_s, u"eng"_s, u"dut"_s, u"fre"_s, u"ger"_s, u"ita"_s,
                                 u"por"_s, u"spa"_s }));
        QVERIFY(products_missing_a_language > 0);
        // Each fragment has to occur somewhere in the collected texts, not in every product. The
        // line break between tags is a bare LF, apart from the CR LF looked for on its own.
        for (const QString &awkward : { u","_s, u"\""_s, u"\r\n"_s, u"</p>\n<"_s, u"ą"_s, u"ć"_s,
                                        u"ę"_s, u"ł"_s, u"ń"_s, u"ó"_s, u"ś"_s, u"ź"_s, u"ż"_s })
            QVERIFY2(texts.contains(awkward), qPrintable(awkward));
    }

    void scripted_replies_come_before_the_catalogue()
    {
        FakeShop shop;
        Reply busy;
        busy.status = 429;
        busy.body = "slow down";
        busy.content_type = "text/plain; charset=iso-8859-2";
        // The script belongs to page 1 and holds one reply, so it serves the first request for
        // that page and no more.
        shop.script(1, { busy });
        ShopClient client;

        const ShopAnswer first = client.post(shop.domain(), search_request_body(1));
        QCOMPARE(first.status, 429L);
        QCOMPARE(first.body, QByteArray("slow down"));
        QCOMPARE(first.content_type, busy.content_type);

        // The script is used up, so the same request now gets the catalogue page.
        const ShopAnswer second = client.post(shop.domain(), search_request_body(1));
        QCOMPARE(second.status, 200L);
        QCOMPARE(second.body, shop.catalogue_body(1));
    }

    // A request arriving while the limit's number are being answered is refused at once, the
    // page's script left for later; the limit changes after its share of arrivals.
    void a_limit_refuses_what_arrives_while_it_is_reached()
    {
        FakeShop shop;
        Reply held;
        // A held reply keeps its request open until release_held_replies(), which fills the limit
        // for as long as the test needs.
        held.mode = Reply::Mode::Held;
        shop.script(0, { held });
        shop.script(1, { held });
        Reply scripted;
        scripted.status = 500;
        shop.script(2, { scripted });
        // Arrivals 1 to 3 meet a limit of two, and the fourth and fifth a limit of one.
        shop.set_concurrency_limit({ .limits = { 2, 1 }, .every = 3, .retry_after_seconds = 7 });

        ShopAnswer first;
        ShopAnswer second;
        // post() blocks until its answer is complete, so each held request needs a thread and a
        // client of its own.
        std::thread first_client(
            [&] { first = ShopClient().post(shop.domain(), search_request_body(0)); });
        std::thread second_client(
            [&] { second = ShopClient().post(shop.domain(), search_request_body(1)); });
        // Both held requests must have arrived before the next one is sent, or that one could slip
        // in under the limit and use up page 2's script.
        QTRY_COMPARE_WITH_TIMEOUT(shop.requests().size(), 2, 30'000);

        ShopClient client;
        const ShopAnswer under_two = client.post(shop.domain(), search_request_body(2));
        QCOMPARE(under_two.status, 429L);
        // The fourth arrival meets the limit of one.
        QCOMPARE(client.post(shop.domain(), search_request_body(3)).status, 429L);
        QCOMPARE(shop.load_refusals(), 2);
        // The refused request counts as well: two held and one being turned away make three.
        QCOMPARE(shop.most_requests_at_once(), 3);

        // Without this the two threads would still be waiting for their answers and the joins
        // would not return.
        shop.release_held_replies();
        first_client.join();
        second_client.join();
        QCOMPARE(first.status, 200L);
        QCOMPARE(second.status, 200L);
        // Nothing being answered: page 2 meets the script the refusal left alone.
        QCOMPARE(client.post(shop.domain(), search_request_body(2)).status, 500L);
        // The status 500 came from the script, so the number of refusals has not grown.
        QCOMPARE(shop.load_refusals(), 2);
    }

    void reply_modes_data()
    {
        QTest::addColumn<Reply::Mode>("mode");
        QTest::addColumn<CURLcode>("expected");
        QTest::addColumn<bool>("whole_body");
        QTest::addColumn<qint64>("at_least_ms");
        QTest::newRow("whole, late") << Reply::Mode::Whole << CURLE_OK << true << qint64(150);
        // Four chunks with an interval of 50 ms each give the lower bound of 200 ms.
        QTest::newRow("trickle") << Reply::Mode::Trickle << CURLE_OK << true << qint64(200);
        // CURLE_PARTIAL_FILE means that fewer bytes came than were announced, so the connection is
        // cut inside the body and not before it.
        QTest::newRow("reset") << Reply::Mode::Reset << CURLE_PARTIAL_FILE << false << qint64(0);
    }

    void reply_modes()
    {
        QFETCH(Reply::Mode, mode);
        QFETCH(CURLcode, expected);
        QFETCH(bool, whole_body);
        QFETCH(qint64, at_least_ms);
        FakeShop shop;
        Reply reply;
        reply.mode = mode;
        // Only the whole reply is delayed, so the time measured for the trickle comes from its
        // chunks.
        reply.delay = mode == Reply::Mode::Whole ? 150ms : 0ms;
        reply.interval = 50ms;
        reply.chunks = 4;
        shop.script(0, { reply });

        QElapsedTimer timer;
        timer.start();
        const ShopAnswer answer = ShopClient().post(shop.domain(), search_request_body(0));
        QCOMPARE(answer.code, expected);
        QCOMPARE(answer.body == shop.catalogue_body(0), whole_body);
        // With the check above, this shows that a reset reply delivers some of the page but not
        // all of it.
        QVERIFY(answer.body.size() > 0);
        // Only a lower bound is checked, so a slow machine cannot fail the test.
        QCOMPARE_GE(timer.elapsed(), at_least_ms);
    }

    void redirect_names_its_location()
    {
        FakeShop shop;
        Reply moved;
        moved.status = 301;
        moved.body = "moved";
        // The client must report this address and not go there: following it would replace the 301
        // with the outcome of a second request.
        moved.location = "https://localhost:1/elsewhere";
        shop.script(0, { moved });
        const ShopAnswer answer = ShopClient().post(shop.domain(), search_request_body(0));
        QCOMPARE(answer.code, CURLE_OK);
        QCOMPARE(answer.status, 301L);
        QCOMPARE(answer.redirect_url, moved.location);
    }

    void requests_are_recorded_as_sent()
    {
        FakeShop shop;
        const QByteArray body = search_request_body(2);
        // X-Twice is sent two times on purpose, to show that repeated headers are kept apart.
        ShopClient().post(shop.domain(), body,
                          { "accept: application/json", "content-type: application/json",
                            "X-API-KEY: key with spaces", "X-Twice: first", "X-Twice: second" });

        const QList<fakeshop::ReceivedRequest> requests = shop.requests();
        QCOMPARE(requests.size(), 1);
        const fakeshop::ReceivedRequest &request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray(SEARCH_PATH));
        QCOMPARE(request.http_version, QByteArray("HTTP/1.1"));
        QCOMPARE(request.body, body);
        // Collects the values in the order received. The comparison is case-sensitive, so a name
        // must be recorded with the letters it was sent with.
        const auto values_of = [&request](const QByteArray &name) {
            QList<QByteArray> values;
            for (const auto &[received_name, value] : request.headers) {
                if (received_name == name)
                    values.append(value);
            }
            return values;
        };
        QCOMPARE(values_of("accept"), QList<QByteArray>({ "application/json" }));
        QCOMPARE(values_of("content-type"), QList<QByteArray>({ "application/json" }));
        QCOMPARE(values_of("X-API-KEY"), QList<QByteArray>({ "key with spaces" }));
        QCOMPARE(values_of("X-Twice"), QList<QByteArray>({ "first", "second" }));
        // httplib adds REMOTE_ADDR to a request's headers by itself; the client did not send it,
        // so it must not show up in the record.
        QVERIFY(values_of("REMOTE_ADDR").isEmpty());
    }

    void one_client_keeps_one_connection()
    {
        FakeShop shop;
        // One client serves the whole loop, since the connection is kept with it; a new ShopClient
        // for each post would connect anew.
        ShopClient client;
        // More requests than httplib serves on one connection by default.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(client.post(shop.domain(), search_request_body(0)).status, 200L);
        QCOMPARE(shop.connections_accepted(), 1);
        QCOMPARE(shop.requests().size(), 12);
    }

    void stopping_ends_a_silent_reply()
    {
        // Held by pointer so that the test can destroy the shop at a chosen moment.
        auto shop = std::make_unique<FakeShop>();
        Reply silent;
        silent.mode = Reply::Mode::Silent;
        shop->script(0, { silent });
        ShopAnswer answer;
        // The domain is copied into the closure before the thread starts, so the thread never
        // touches the shop, which is destroyed while it waits. The timeout of 60 s lies far above
        // the 5 s allowed below, so a quick end cannot be the client giving up.
        std::thread waiting([&answer, domain = shop->domain()] {
            answer = ShopClient().post(domain, search_request_body(0), {}, 60s);
        });
        // The request must have reached the shop first; otherwise the shop could be gone before
        // the client connected, and no silent reply would have been ended.
        QTRY_COMPARE(shop->requests().size(), 1);

        QElapsedTimer timer;
        timer.start();
        shop.reset();
        // The answer is written by the other thread, so it may be read only after this join.
        waiting.join();
        QCOMPARE_LT(timer.elapsed(), 5000);
        QCOMPARE_NE(answer.code, CURLE_OK);
    }

    void stopping_cuts_idle_kept_alive_connections()
    {
        // The client outlives the shop, so its idle connection is still open when the shop is
        // destroyed.
        ShopClient client;
        auto shop = std::make_unique<FakeShop>();
        QCOMPARE(client.post(shop->domain(), search_request_body(0)).status, 200L);

        QElapsedTimer timer;
        timer.start();
        shop.reset();
        // The destructor must close the idle connection itself; waiting for the client to hang up
        // would never end, as the client stays alive.
        QCOMPARE_LT(timer.elapsed(), 2000);
    }

    void silent_listener_stalls_the_handshake()
    {
        fakeshop::SilentListener listener;
        // The limit of 300 ms has to cover the TLS handshake too, since no answer ever begins
        // here.
        const ShopAnswer answer
            = ShopClient().post(listener.domain(), search_request_body(0), {}, 300ms);
        QCOMPARE(answer.code, CURLE_OPERATION_TIMEDOUT);
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc output is included below it.
VELMORA_TEST_MAIN(TestFakeShop, QCoreApplication)

#include "tst_fake_shop.moc"
