#include "redirect_policy.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString other_server(const QString &authority)
{
    return u"cel %1 to inny serwer niż sklep, więc klucza API tam nie wysłano"_s.arg(authority);
}

} // namespace

class TestRedirectPolicy : public QObject
{
    Q_OBJECT

private slots:
    // The key follows a redirect only to the shop itself: a host that merely ends or starts
    // with the shop's name belongs to whoever registered it.
    void key_follows_only_to_the_shop_data()
    {
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("same host, another path")
            << u"https://shop.example/api"_s << u"https://shop.example/v2/api"_s << QString();
        QTest::newRow("default port written out")
            << u"https://shop.example/api"_s << u"https://shop.example:443/api"_s << QString();
        QTest::newRow("www. added")
            << u"https://shop.example/api"_s << u"https://www.shop.example/api"_s << QString();
        QTest::newRow("www. removed")
            << u"https://www.shop.example/api"_s << u"https://shop.example/api"_s << QString();
        QTest::newRow("a host ending in the shop's name")
            << u"https://shop.example/api"_s << u"https://evilshop.example/api"_s
            << other_server(u"evilshop.example"_s);
        QTest::newRow("the shop's name as a subdomain")
            << u"https://shop.example/api"_s << u"https://shop.example.evil/api"_s
            << other_server(u"shop.example.evil"_s);
        QTest::newRow("www. twice")
            << u"https://shop.example/api"_s << u"https://www.www.shop.example/api"_s
            << other_server(u"www.www.shop.example"_s);
        QTest::newRow("another port")
            << u"https://shop.example/api"_s << u"https://shop.example:8443/api"_s
            << other_server(u"shop.example:8443"_s);
        QTest::newRow("user info of the target left out of the reason")
            << u"https://shop.example/api"_s << u"https://user:secret@evil.example/api"_s
            << other_server(u"evil.example"_s);
        QTest::newRow("plain http")
            << u"https://shop.example/api"_s << u"http://shop.example/api"_s
            << u"dozwolone jest tylko przekierowanie na https, a nie na http://shop.example/api"_s;
    }

    void key_follows_only_to_the_shop()
    {
        QFETCH(QString, shop);
        QFETCH(QString, target);
        QFETCH(QString, refusal);

        const std::optional<QString> refused = refused_redirect(QUrl(shop), QUrl(target));
        QCOMPARE(refused.value_or(QString()), refusal);
    }
};

VELMORA_TEST_MAIN(TestRedirectPolicy, QCoreApplication)
#include "tst_redirect_policy.moc"
