#include "curl_test_main.h"
#include "https_post.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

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
        const HttpsRequest request { u"https://127.0.0.1:9/api"_s,
                                     { { u"accept"_s, u"application/json"_s },
                                       { u"X-API-KEY"_s, value } },
                                     "{}",
                                     1s };
        const Outcome<HttpAnswer> outcome = https_post(easy, request);
        QVERIFY(std::holds_alternative<AttemptFailure>(outcome));
        QCOMPARE(std::get<AttemptFailure>(outcome).description,
                 u"unusable header: the value of X-API-KEY holds the control character U+%1, so "
                 "the request was not sent"_s.arg(code));
    }

    void unusable_urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");

        QTest::newRow("empty host")
            << u"https:///api"_s << u"unusable URL: no host name in https:///api"_s;
        QTest::newRow("empty host with a port")
            << u"https://:443/api"_s << u"unusable URL: no host name in https://:443/api"_s;
        QTest::newRow("blank in the host")
            << u"https://shop example/api"_s << u"unusable URL: https://shop example/api"_s;
    }

    void unusable_urls()
    {
        QFETCH(QString, url);
        QFETCH(QString, error);

        CurlEasy easy;
        const Outcome<HttpAnswer> outcome = https_post(easy, { url, {}, "{}", 1s });
        QVERIFY(std::holds_alternative<AttemptFailure>(outcome));
        QCOMPARE(std::get<AttemptFailure>(outcome).description, error);
    }

    void refused_connection_names_kind_and_host()
    {
        CurlEasy easy;
        const Outcome<HttpAnswer> outcome
            = https_post(easy, { u"https://127.0.0.1:9/api"_s, {}, "{}", 1s });
        QVERIFY(std::holds_alternative<AttemptFailure>(outcome));
        const AttemptFailure failure = std::get<AttemptFailure>(outcome);
        QVERIFY2(failure.description.startsWith(u"connection failed (127.0.0.1): "_s),
                 qPrintable(failure.description));
        QCOMPARE(failure.status, std::nullopt);
    }
};

CURL_TEST_MAIN(TestHttpsPost)
#include "tst_https_post.moc"
