/*
 * Checks how a shop's domain, as typed, becomes the address of the product search, and which
 * headers go with a request. One table-driven test runs each domain and its expected cleaned form
 * through endpoint_url; the other compares the whole header list of request_headers with a
 * literal.
 */
#include "endpoint.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void url_from_domain_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("clean_domain");

        QTest::newRow("bare host") << u"shop.example"_s << u"shop.example"_s;
        QTest::newRow("https and trailing slashes")
            << u"https://shop.example///"_s << u"shop.example"_s;
        QTest::newRow("http and a trailing slash")
            << u"http://shop.example/"_s << u"shop.example"_s;
        QTest::newRow("leading slashes") << u"//shop.example"_s << u"shop.example"_s;
        QTest::newRow("upper-case scheme stays")
            << u"HTTPS://shop.example"_s << u"HTTPS://shop.example"_s;
        QTest::newRow("port stays") << u"https://shop.example:8443"_s << u"shop.example:8443"_s;
        QTest::newRow("path stays, inner slashes too")
            << u"https://shop.example/store//pl/"_s << u"shop.example/store//pl"_s;
        // Slashes are trimmed after the schemes go: the removals leave shop.example/, and only
        // then is the last slash at the end.
        QTest::newRow("every occurrence goes")
            << u"https://shop.https://example/http://"_s << u"shop.example"_s;
        QTest::newRow("https first, then http")
            << u"https://http://shop.example"_s << u"shop.example"_s;
        QTest::newRow("occurrence formed by the removal stays")
            << u"hthttps://tps://shop.example"_s << u"https://shop.example"_s;
        QTest::newRow("only blanks are no slashes") << u" shop.example/ "_s << u" shop.example/ "_s;
        QTest::newRow("only prefixes and slashes: empty host")
            << u"https://http:///"_s << QString();
    }

    void url_from_domain()
    {
        QFETCH(QString, domain);
        QFETCH(QString, clean_domain);
        QCOMPARE(endpoint_url(domain),
                 u"https://"_s + clean_domain + u"/api/admin/v7/products/products/search"_s);
    }

    void headers_carry_the_key_unchanged()
    {
        // The outer blanks and the Polish letters would show any trimming or loss of characters.
        const QString key = u" key with spaces, ąę "_s;
        const HttpHeaders expected = {
            { u"accept"_s, u"application/json"_s },
            { u"content-type"_s, u"application/json"_s },
            { u"X-API-KEY"_s, key },
        };
        QCOMPARE(request_headers(key), expected);
    }
};

VELMORA_TEST_MAIN(TestEndpoint, QCoreApplication)
#include "tst_endpoint.moc"
