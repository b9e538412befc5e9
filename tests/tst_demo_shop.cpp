// The stand-in shop as the quick-start demo runs it: the server program itself, its --demo
// preset with the one key it takes, and its switch that refuses one page with 429.
#include "fake_shop.h"
#include "shop_client.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The server program on a free port, ended the way the demo script ends it: by closing its
// standard input.
class ServerProcess
{
public:
    // Returns once the program has announced itself or ended. Without a READY line the port stays
    // 0, which is why tests check port() before they post.
    explicit ServerProcess(const QStringList &arguments)
    {
        // Port 0 lets the system pick a free port, so servers running side by side do not collide;
        // the number comes back in the READY line.
        m_process.start(QString::fromUtf8(FAKE_SHOP_SERVER),
                        arguments + QStringList { u"--port"_s, u"0"_s });
        m_process.waitForStarted();
        // Output may arrive in pieces, so canReadLine() decides when the line is whole. The state
        // check ends the loop if the program never started or has exited.
        while (m_process.state() == QProcess::Running && !m_process.canReadLine())
            m_process.waitForReadyRead(10'000);
        const QByteArray ready = m_process.readLine().trimmed();
        // "READY 40123" gives 40123; toInt() yields 0 for anything that is not a number.
        if (ready.startsWith("READY "))
            m_port = ready.mid(6).toInt();
        // The shop writes its key line in the same write as READY, so it is here already.
        if (m_process.canReadLine()) {
            const QByteArray key = m_process.readLine().trimmed();
            if (key.startsWith("KEY "))
                m_key = key.mid(4);
        }
    }

    // A failed QVERIFY or QCOMPARE leaves the test before its own stop(), so the server is ended
    // here. Otherwise the QProcess destructor would kill it.
    ~ServerProcess()
    {
        if (m_process.state() == QProcess::Running)
            stop();
    }

    int port() const { return m_port; }
    // The one key the shop said it accepts; empty when it takes any.
    QByteArray key() const { return m_key; }

    // True when the server ended by itself, cleanly, once its input was closed.
    bool stop()
    {
        m_process.closeWriteChannel();
        // The wait comes first because exit status and code mean something only after the end. It
        // gives false for a process already known to have ended, so stop() succeeds once at most.
        return m_process.waitForFinished(10'000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    ShopAnswer post(int page) const { return post(page, m_key); }

    ShopAnswer post(int page, const QByteArray &key) const
    {
        // Each call builds a new ShopClient, so no state of the client carries over from one
        // request to the next.
        return ShopClient().post(u"localhost:"_s + QString::number(m_port),
                                 search_request_body(page), { "X-API-KEY: " + key },
                                 std::chrono::seconds(20));
    }

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_key;
};

// A body that is not a JSON object gives an empty one, so its values read as 0 or empty and the
// comparison in the test fails.
QJsonObject json_object(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Latency off, so that the tests do not wait for the demo's slow answers.
const QStringList FAST_DEMO { u"--demo"_s, u"--latency-ms"_s, u"0"_s, u"--jitter-ms"_s, u"0"_s };

} // namespace

class TestDemoShop : public QObject
{
    Q_OBJECT

private slots:
    void demo_catalogue_is_a_shop_worth_trying()
    {
        ServerProcess server(FAST_DEMO);
        QVERIFY(server.port() > 0);
        // The page count is settled first, since the loop below relies on pages 0 to 29 being
        // there.
        const QJsonObject probe = json_object(server.post(0).body);
        QCOMPARE(probe.value("resultsNumberPage"_L1).toInt(), 30);

        int products = 0;
        int lacking_languages = 0;
        bool polish_letters = false;
        bool awkward_html = false;
        for (int page = 0; page < 30; ++page) {
            const ShopAnswer answer = server.post(page);
            QCOMPARE(answer.status, 200L);
            const QJsonArray results = json_object(answer.body).value("results"_L1).toArray();
            for (const QJsonValue product : results) {
                ++products;
                const QJsonArray entries
                    = product.toObject().value("productDescriptionsLangData"_L1).toArray();
                // Counts products with fewer than eight description entries, whichever languages
                // those are.
                if (entries.size() < 8)
                    ++lacking_languages;
                for (const QJsonValue entry : entries) {
                    const QString name = entry.toObject().value("productName"_L1).toString();
                    const QString text
                        = entry.toObject().value("productLongDescription"_L1).toString();
                    // The class holds lower-case letters only, so a name whose one Polish letter
                    // is a capital does not count.
                    polish_letters
                        = polish_letters || name.contains(QRegularExpression(u"[ąćęłńóśźż]"_s));
                    // One description must hold all four at once. The comma, the quote and the
                    // line break are each a character that forces quotes in CSV.
                    awkward_html = awkward_html
                        || (text.contains(u"<p>"_s) && text.contains(u',') && text.contains(u'"')
                            && text.contains(u'\n'));
                }
            }
        }
        QVERIFY2(products >= 2000 && products <= 5000, qPrintable(QString::number(products)));
        // Some products must lack languages, but fewer than one in twenty: with 2000 products,
        // from 1 to 99.
        QVERIFY2(lacking_languages > 0 && lacking_languages < products / 20,
                 qPrintable(QString::number(lacking_languages)));
        QVERIFY(polish_letters);
        QVERIFY(awkward_html);
        QVERIFY(server.stop());
    }

    void demo_takes_the_key_it_prints_alone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("printed_key");
        QTest::addColumn<QByteArray>("key_sent");
        QTest::addColumn<long>("status");

        QTest::newRow("demo, its key") << FAST_DEMO << "demo"_ba
                                       << "demo"_ba << 200L;
        // The refused key begins with the right one, so a comparison of the first four characters
        // alone would be caught.
        QTest::newRow("demo, another key is refused") << FAST_DEMO << "demo"_ba
                                                      << "demo2"_ba << 401L;
        QTest::newRow("demo, no key is refused") << FAST_DEMO << "demo"_ba
                                                 << ""_ba << 401L;
        // Without --demo no KEY line is expected, hence the empty printed key. The row does not
        // use FAST_DEMO, so it switches the latency off itself.
        QTest::newRow("no demo, any key") << QStringList { u"--latency-ms"_s, u"0"_s } << ""_ba
                                          << "anything"_ba << 200L;
    }

    void demo_takes_the_key_it_prints_alone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, printed_key);
        QFETCH(QByteArray, key_sent);
        QFETCH(long, status);
        ServerProcess server(arguments);
        QVERIFY(server.port() > 0);
        QCOMPARE(server.key(), printed_key);
        QCOMPARE(server.post(0, key_sent).status, status);
        QVERIFY(server.stop());
    }

    void options_given_win_over_the_demo_preset()
    {
        ServerProcess server(FAST_DEMO + QStringList { u"--pages"_s, u"4"_s });
        // The preset alone reports 30 pages, so 4 can only come from the option given beside it.
        QCOMPARE(json_object(server.post(0).body).value("resultsNumberPage"_L1).toInt(), 4);
        QVERIFY(server.stop());
    }

    void throttled_page_answers_429_first_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The statuses in the order of the requests; the length of the list also sets how many
        // requests are made.
        QTest::addColumn<QList<long>>("statuses_of_page_5");

        QTest::newRow("off by default") << QStringList {} << QList<long> { 200 };
        // With no count given, two requests are refused and those after them are answered.
        QTest::newRow("two refusals by default")
            << QStringList { u"--throttle-page"_s, u"5"_s } << QList<long> { 429, 429, 200, 200 };
        QTest::newRow("count given")
            << QStringList { u"--throttle-page"_s, u"5"_s, u"--throttle-count"_s, u"3"_s }
            << QList<long> { 429, 429, 429, 200 };
        // Page 5 must be left alone when the switch names page 6.
        QTest::newRow("another page")
            << QStringList { u"--throttle-page"_s, u"6"_s } << QList<long> { 200 };
    }

    void throttled_page_answers_429_first()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QList<long>, statuses_of_page_5);
        // Every row starts its own server, so refusals used up in one row cannot shorten the next.
        ServerProcess server(FAST_DEMO + arguments);
        // A neighbouring page is answered at once, and asking for it must not use up any of page
        // 5's refusals.
        QCOMPARE(server.post(4).status, 200L);
        QList<long> statuses;
        for (qsizetype i = 0; i < statuses_of_page_5.size(); ++i)
            statuses.append(server.post(5).status);
        QCOMPARE(statuses, statuses_of_page_5);
        QVERIFY(server.stop());
    }
};

VELMORA_TEST_MAIN(TestDemoShop, QCoreApplication)

#include "tst_demo_shop.moc"
