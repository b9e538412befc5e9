#include "answer_reading.h"
#include "cell_text.h"
#include "guiless_test_main.h"
#include "https_post.h"

#include <QTest>

#include <simdjson.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString URL = u"https://shop.example/api/admin/v7/products/products/search"_s;

HttpAnswer answer(int status, const QByteArray &body,
                  const QByteArray &content_type = "application/json")
{
    return { status, status == 200 ? "OK" : "Not Found", content_type, URL, body };
}

QString failure_text(const Outcome<QList<ProductRow>> &page)
{
    const auto *failure = std::get_if<AttemptFailure>(&page);
    return failure ? failure->description : QString();
}

// JSON written with single quotes, which read better inside C++ string literals.
QByteArray json(QByteArray single_quoted)
{
    return single_quoted.replace('\'', '"');
}

QByteArray product_with(const QByteArray &entries)
{
    return json("{'results': [{'productId': 1, 'productDescriptionsLangData': ") + json(entries)
        + "}]}";
}

QByteArray nested_arrays(int depth)
{
    return json("{'deep': ") + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

} // namespace

class TestAnswerReading : public QObject
{
    Q_OBJECT

private slots:
    void page_conversion_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");

        const QString pol_name = u"ID towaru=1; Nazwa (pol)=\"P\""_s;

        QTest::newRow("no results member") << QByteArray("{}") << QStringList() << QString();
        QTest::newRow("results empty array")
            << json("{'results': []}") << QStringList() << QString();
        QTest::newRow("results empty text")
            << json("{'results': ''}") << QStringList() << QString();
        QTest::newRow("results empty object")
            << json("{'results': {}}") << QStringList() << QString();
        QTest::newRow("results null")
            << json("{'results': null}") << QStringList()
            << u"błędne dane produktu: \"results\" to null, a nie tablica"_s;
        QTest::newRow("results number")
            << json("{'results': 3}") << QStringList()
            << u"błędne dane produktu: \"results\" to liczba całkowita, a nie tablica"_s;
        QTest::newRow("results fraction")
            << json("{'results': 2.5}") << QStringList()
            << u"błędne dane produktu: \"results\" to liczba zmiennoprzecinkowa, a nie tablica"_s;
        QTest::newRow("results boolean")
            << json("{'results': false}") << QStringList()
            << u"błędne dane produktu: \"results\" to wartość logiczna, a nie tablica"_s;
        QTest::newRow("results non-empty text")
            << json("{'results': 'x'}") << QStringList()
            << u"błędne dane produktu: \"results\" to niepusty tekst, a nie tablica"_s;
        QTest::newRow("results non-empty object")
            << json("{'results': {'a': 1}}") << QStringList()
            << u"błędne dane produktu: \"results\" to niepusty obiekt, a nie tablica"_s;
        QTest::newRow("product not an object")
            << json("{'results': [{'productId': 1}, 'x']}") << QStringList()
            << u"błędne dane produktu: results[1] to tekst, a nie obiekt"_s;
        QTest::newRow("product without lang data") << json("{'results': [{'productId': 7}]}")
                                                   << QStringList { u"ID towaru=7"_s } << QString();
        QTest::newRow("product without id, still a row")
            << json("{'results': [{'productDescriptionsLangData': []}]}")
            << QStringList { u"ID towaru=null"_s } << QString();
        QTest::newRow("lang data empty text")
            << product_with("''") << QStringList { u"ID towaru=1"_s } << QString();
        QTest::newRow("lang data null")
            << product_with("null") << QStringList()
            << u"błędne dane produktu: results[0].productDescriptionsLangData to null, a nie "
               "tablica"_s;
        QTest::newRow("lang data non-empty object")
            << product_with("{'langId': 'pol'}") << QStringList()
            << u"błędne dane produktu: results[0].productDescriptionsLangData to "
               "niepusty obiekt, a nie tablica"_s;
        QTest::newRow("columns grouped by language")
            << product_with("[{'langId': 'eng', 'productName': 'E', 'productDescription': 'e', "
                            "'productLongDescription': 'long e'}, "
                            "{'langId': 'spa', 'productLongDescription': 'long s'}]")
            << QStringList { u"ID towaru=1; Nazwa (eng)=\"E\"; Opis krótki (eng)=\"e\"; "
                             "Opis długi (eng)=\"long e\"; Opis długi (spa)=\"long s\""_s }
            << QString();
        QTest::newRow("later pol replaces the earlier whole")
            << product_with("[{'langId': 'pol', 'productName': 'A', 'productDescription': 'a'}, "
                            "{'langId': 'pol', 'productName': 'P'}]")
            << QStringList { pol_name } << QString();
        QTest::newRow("POL in capitals fills nothing")
            << product_with("[{'langId': 'pol', 'productName': 'P'}, "
                            "{'langId': 'POL', 'productName': 'X'}]")
            << QStringList { pol_name } << QString();
        QTest::newRow("unknown code fills nothing")
            << product_with("[{'langId': 'pl', 'productName': 'X'}, "
                            "{'langId': 'pol ', 'productName': 'X'}, "
                            "{'langId': 'pol', 'productName': 'P'}]")
            << QStringList { pol_name } << QString();
        QTest::newRow("number, boolean and null langId are codes of no language")
            << product_with("[{'langId': 1, 'productName': 'X'}, "
                            "{'langId': true, 'productName': 'X'}, "
                            "{'langId': null, 'productName': 'X'}, "
                            "{'langId': 'pol', 'productName': 'P'}]")
            << QStringList { pol_name } << QString();
        QTest::newRow("entry without langId")
            << product_with("[{'langId': 'pol'}, {'productName': 'X'}]") << QStringList()
            << u"błędne dane produktu: results[0].productDescriptionsLangData[1] nie ma "
               "\"langId\""_s;
        QTest::newRow("entry not an object")
            << product_with("[['pol']]") << QStringList()
            << u"błędne dane produktu: results[0].productDescriptionsLangData[0] to "
               "tablica, a nie obiekt"_s;
        QTest::newRow("langId an array")
            << product_with("[{'langId': ['pol']}]") << QStringList()
            << u"błędne dane produktu: results[0].productDescriptionsLangData[0].langId to "
               "tablica"_s;
        QTest::newRow("langId an object")
            << product_with("[{'langId': {}}]") << QStringList()
            << u"błędne dane produktu: results[0].productDescriptionsLangData[0].langId to "
               "obiekt"_s;
        QTest::newRow("null values stay null")
            << json("{'results': [{'productId': null, 'productDescriptionsLangData': "
                    "[{'langId': 'pol', 'productName': null}]}]}")
            << QStringList { u"ID towaru=null; Nazwa (pol)=null"_s } << QString();
        QTest::newRow("kinds kept apart")
            << json("{'results': [ "
                    "{'productId': 18446744073709551615, 'productDescriptionsLangData': "
                    "[{'langId': 'ger', 'productName': 2.5, 'productDescription': true, "
                    "'productLongDescription': [1, 'a', {'b': null}]}]}, "
                    "{'productId': -9223372036854775808}, "
                    "{'productId': '007'}, "
                    "{'productId': 5.0}]}")
            << QStringList { u"ID towaru=18446744073709551615u; Nazwa (ger)=json:2.5; "
                             "Opis krótki (ger)=json:true; "
                             "Opis długi (ger)=json:[1,\"a\",{\"b\":null}]"_s,
                             u"ID towaru=-9223372036854775808"_s, u"ID towaru=\"007\""_s,
                             u"ID towaru=json:5.0"_s }
            << QString();
        QTest::newRow("text unescaped, Polish letters intact")
            << product_with("[{'langId': 'pol', 'productName': 'Żółw \\'A\\'\\n\\u0105'}]")
            << QStringList { u"ID towaru=1; Nazwa (pol)=\"Żółw \"A\"\ną\""_s } << QString();
        QTest::newRow("order and duplicates kept")
            << json("{'results': [{'productId': 2}, {'productId': 1}, {'productId': 2}]}")
            << QStringList { u"ID towaru=2"_s, u"ID towaru=1"_s, u"ID towaru=2"_s } << QString();
        QTest::newRow("one malformed product fails the whole page")
            << json("{'results': [{'productId': 1}, {'productId': 2}, "
                    "{'productDescriptionsLangData': [{}]}]}")
            << QStringList()
            << u"błędne dane produktu: results[2].productDescriptionsLangData[0] nie ma "
               "\"langId\""_s;
        QTest::newRow("repeated member name: the last counts")
            << json("{'results': [{'productId': 1, 'productId': 2}]}")
            << QStringList { u"ID towaru=2"_s } << QString();
    }

    void page_conversion()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        QFETCH(QString, error);

        const Outcome<QList<ProductRow>> page = read_page(answer(200, body), m_parser);
        if (error.isEmpty()) {
            QVERIFY2(std::holds_alternative<QList<ProductRow>>(page),
                     qPrintable(failure_text(page)));
            QCOMPARE(rows_text(std::get<QList<ProductRow>>(page)), rows);
        } else {
            QVERIFY(std::holds_alternative<AttemptFailure>(page));
            QCOMPARE(std::get<AttemptFailure>(page).description, error);
            QCOMPARE(std::get<AttemptFailure>(page).status, std::nullopt);
        }
    }

    void answer_judging_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("rows_or_error");
        QTest::addColumn<std::optional<int>>("failed_status");

        const QByteArray latin2_body = "{\"results\": [{\"productId\": 1, "
                                       "\"productDescriptionsLangData\": [{\"langId\": \"pol\", "
                                       "\"productName\": \"\xB1\xEA\"}]}]}";
        const QString latin2_row = u"ID towaru=1; Nazwa (pol)=\"ąę\""_s;

        QTest::newRow("error status with a JSON object")
            << 404 << QByteArray("application/json") << QByteArray("{}")
            << u"status błędu 404 Not Found z "_s + URL << std::optional<int>(404);
        QTest::newRow("599 is an error status")
            << 599 << QByteArray("application/json") << QByteArray("{}")
            << u"status błędu 599 Not Found z "_s + URL << std::optional<int>(599);
        QTest::newRow("a redirect that was not followed is judged by its body")
            << 302 << QByteArray("application/json") << json("{'results': []}") << QString()
            << std::optional<int>();
        QTest::newRow("not JSON under 200")
            << 200 << QByteArray("text/html") << QByteArray("<html>busy</html>")
            << u"odpowiedź nie jest tekstem JSON: illegal value, czytanie przerwane na bajcie 1 "
               "z 17"_s
            << std::optional<int>();
        QTest::newRow("cut short")
            << 200 << QByteArray("application/json") << json("{'results': [")
            << u"odpowiedź nie jest tekstem JSON: unterminated array, czytanie przerwane na "
               "bajcie 13 z 13"_s
            << std::optional<int>();
        QTest::newRow("empty body")
            << 200 << QByteArray("application/json") << QByteArray(" \r\n")
            << u"odpowiedź nie jest tekstem JSON: jest pusta"_s << std::optional<int>();
        QTest::newRow("invalid UTF-8")
            << 200 << QByteArray("application/json") << QByteArray("{\"a\": \"\xFF\"}")
            << u"odpowiedź nie jest tekstem JSON: invalid UTF8 string, czytanie "
               "przerwane na bajcie 7 z 10"_s
            << std::optional<int>();
        QTest::newRow("array") << 200 << QByteArray("application/json") << QByteArray("[{}]")
                               << u"odpowiedź to tablica, a nie obiekt JSON"_s
                               << std::optional<int>();
        QTest::newRow("text") << 200 << QByteArray("application/json") << json("'ok'")
                              << u"odpowiedź to tekst, a nie obiekt JSON"_s << std::optional<int>();
        QTest::newRow("deeper than the bound")
            << 200 << QByteArray("application/json") << nested_arrays(300)
            << u"odpowiedź to tekst JSON, którego ten program nie umie odczytać: The JSON document "
               "was too deep (too many nested objects and arrays)"_s
            << std::optional<int>();
        QTest::newRow("deep but within the bound")
            << 200 << QByteArray("application/json") << nested_arrays(200) << QString()
            << std::optional<int>();
        QTest::newRow("UTF-8 byte-order mark ignored")
            << 200 << QByteArray("application/json") << QByteArray("\xEF\xBB\xBF{}") << QString()
            << std::optional<int>();
        QTest::newRow("charset ISO-8859-2")
            << 200 << QByteArray("application/json; charset=ISO-8859-2") << latin2_body
            << latin2_row << std::optional<int>();
        QTest::newRow("charset quoted, other parameters around")
            << 200 << json("application/json;q=1; CHARSET='iso-8859-2' ; x=y") << latin2_body
            << latin2_row << std::optional<int>();
        QTest::newRow("charset UTF-16LE")
            << 200 << QByteArray("application/json; charset=utf-16le")
            << QByteArray::fromRawData(reinterpret_cast<const char *>(u"{}"), 4) << QString()
            << std::optional<int>();
        QTest::newRow("charset utf8 alias")
            << 200 << QByteArray("application/json; charset=utf8") << QByteArray("{}") << QString()
            << std::optional<int>();
        QTest::newRow("unknown charset")
            << 200 << QByteArray("application/json; charset=x-unknown") << QByteArray("{}")
            << u"nieznane kodowanie znaków \"x-unknown\" w Content-Type \"application/json; "
               "charset=x-unknown\""_s
            << std::optional<int>();
        QTest::newRow("the machine's locale is no charset")
            << 200 << QByteArray("application/json; charset=Locale") << QByteArray("{}")
            << u"nieznane kodowanie znaków \"Locale\" w Content-Type \"application/json; "
               "charset=Locale\""_s
            << std::optional<int>();
    }

    // An expected text that starts with "ID" or is empty is the page's rows; any other is
    // the failure's description.
    void answer_judging()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, content_type);
        QFETCH(QByteArray, body);
        QFETCH(QString, rows_or_error);
        QFETCH(std::optional<int>, failed_status);

        const Outcome<QList<ProductRow>> page
            = read_page(answer(status, body, content_type), m_parser);
        const bool expect_rows = rows_or_error.isEmpty() || rows_or_error.startsWith(u"ID"_s);
        if (expect_rows) {
            QVERIFY2(std::holds_alternative<QList<ProductRow>>(page),
                     qPrintable(failure_text(page)));
            QCOMPARE(rows_text(std::get<QList<ProductRow>>(page)).join(u'|'), rows_or_error);
        } else {
            QVERIFY(std::holds_alternative<AttemptFailure>(page));
            QCOMPARE(std::get<AttemptFailure>(page).description, rows_or_error);
            QCOMPARE(std::get<AttemptFailure>(page).status, failed_status);
        }
    }

    void page_count_as_received_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("count");

        QTest::newRow("whole number") << json("{'resultsNumberPage': 12}") << u"12"_s;
        QTest::newRow("absent is 0") << json("{'results': []}") << u"0"_s;
        QTest::newRow("null stays null") << json("{'resultsNumberPage': null}") << u"null"_s;
        QTest::newRow("-1 as received") << json("{'resultsNumberPage': -1}") << u"-1"_s;
        QTest::newRow("text") << json("{'resultsNumberPage': '3'}") << u"\"3\""_s;
        QTest::newRow("fraction") << json("{'resultsNumberPage': 2.5}") << u"json:2.5"_s;
        QTest::newRow("malformed products do not matter")
            << json("{'resultsNumberPage': 4, 'results': 7}") << u"4"_s;
    }

    void page_count_as_received()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, count);

        const Outcome<CellValue> value = read_page_count(answer(200, body), m_parser);
        QVERIFY(std::holds_alternative<CellValue>(value));
        QCOMPARE(cell_text(std::get<CellValue>(value)), count);
    }

    void page_count_of_a_failed_answer()
    {
        const Outcome<CellValue> value
            = read_page_count(answer(401, "{'resultsNumberPage': 3}"), m_parser);
        QVERIFY(std::holds_alternative<AttemptFailure>(value));
        QCOMPARE(std::get<AttemptFailure>(value).status, 401);
    }

    // A worker's parser meets answers of every size, broken ones too, in any order: each reads
    // as it would with a parser of its own.
    void one_parser_reads_answers_of_any_size_in_turn()
    {
        const QByteArray large = product_with(json("[{'langId': 'pol', 'productName': '")
                                              + QByteArray(200'000, 'x') + "\"}]");
        const QByteArray small = product_with(json("[{'langId': 'pol', 'productName': 'P'}]"));
        const QByteArray broken = json("{'results': [");
        simdjson::dom::parser shared;
        for (const QByteArray &body : { large, small, broken, large, small }) {
            simdjson::dom::parser own;
            const Outcome<QList<ProductRow>> expected = read_page(answer(200, body), own);
            const Outcome<QList<ProductRow>> page = read_page(answer(200, body), shared);
            QCOMPARE(failure_text(page), failure_text(expected));
            if (const auto *rows = std::get_if<QList<ProductRow>>(&page))
                QCOMPARE(rows_text(*rows), rows_text(std::get<QList<ProductRow>>(expected)));
        }
    }

private:
    // One parser for all the rows, as a worker reads all its answers with one.
    simdjson::dom::parser m_parser;
};

VELMORA_GUILESS_TEST_MAIN(TestAnswerReading)
#include "tst_answer_reading.moc"
