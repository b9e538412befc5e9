#include "cell_text.h"
#include "curl_test_main.h"
#include "endpoint.h"
#include "fake_clock.h"
#include "product_search_client.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// "[HH:MM:SS] " in front of every line the client writes.
const QRegularExpression TIME_PREFIX(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] "_s);

QString without_time(const QString &line)
{
    const QRegularExpressionMatch match = TIME_PREFIX.match(line);
    return match.hasMatch() ? line.sliced(match.capturedLength()) : u"<no time> "_s + line;
}

QString warning_text(qint64 page, const QString &status, int attempt)
{
    return u"[STRONA %1] \u26A0\uFE0F BŁĄD %2 (Próba %3/15). BAN? Czekam 60s..."_s.arg(
        QString::number(page), status, QString::number(attempt));
}

} // namespace

class TestProductSearchClient : public QObject
{
    Q_OBJECT

private slots:
    void probe_with_an_empty_host_pauses_after_every_attempt()
    {
        FakeClock clock;
        const ProductSearchClient client(endpoint_url(u"https:///"_s), request_headers(u"k"_s), 15,
                                         60, RunEnvironment { &clock });
        WorkerSession session;
        QCOMPARE(cell_text(client.get_total_pages(session)), u"-1"_s);
        QCOMPARE(clock.sleeps(), QList<std::chrono::milliseconds>({ 2s, 2s, 2s }));
    }

    void page_that_never_succeeds_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");

        QTest::newRow("empty host") << u"http://"_s << u"k"_s
                                    << u"unusable URL: no host name in "
                                       "https:///api/admin/v7/products/products/search"_s;
        QTest::newRow("key with CR LF is never sent")
            << u"127.0.0.1:9"_s << u"k\r\nX-Injected: 1"_s
            << u"unusable header: the value of X-API-KEY holds the control character U+000D, "
               "so the request was not sent"_s;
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
                                         RunEnvironment { &clock });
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
        QVERIFY(!result.success);
        QVERIFY(result.processed_rows.isEmpty());
        QCOMPARE(without_time(result.log_msg), u"[STRONA 7] \u274C PORAŻKA. Błąd: "_s + error);
    }
};

CURL_TEST_MAIN(TestProductSearchClient)
#include "tst_product_search_client.moc"
