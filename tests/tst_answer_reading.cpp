/*
 * Feeds made-up shop answers through the reading a worker does and checks what comes out: CSV
 * records, a page count, or a failure with its Polish description. Slots ending in _data fill
 * tables, and Qt Test runs the slot of the same name once for each row. The table tests build
 * their answers with answer() and read them with the one parser pool the test object holds. The
 * later tests give the answer a PageMemory of a fixed size and check what is charged to it while
 * reading and what is still charged afterwards.
 */
#include "answer_conversion.h"
#include "cell_text.h"
#include "https_post.h"
#include "parser_pool.h"
#include "product_row.h"
#include "strict_csv.h"
#include "test_main.h"
#include "whole_answer.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>

#include <future>

using namespace Qt::Literals::StringLiterals;

namespace {

// Failures for an error status quote this address, so the expected texts below are built from it.
const QString URL = u"https://shop.example/api/admin/v7/products/products/search"_s;

HttpAnswer answer(int status, const QByteArray &body,
                  const QByteArray &content_type = "application/json")
{
    HttpAnswer answer;
    answer.status = status;
    // Every status but 200 gets the same phrase, which is why the expected texts for 400 and 599
    // also say "Not Found".
    answer.reason_phrase = status == 200 ? "OK" : "Not Found";
    answer.content_type = content_type;
    answer.url = URL;
    // This body belongs to no PageMemory; a test that checks charging replaces it with a buffer of
    // its own.
    answer.body.bytes() = body;
    return answer;
}

// An answer object whose "results" are `count` times `product`.
QByteArray products_page(int count, const QByteArray &product)
{
    // Starts from one product, so a count of 0 still gives one. A count of 3 with {} gives
    // {"results": [{},{},{}]}.
    QByteArray products = product;
    for (int i = 1; i < count; ++i)
        products += ',' + product;
    return R"({"results": [)" + products + "]}";
}

// Gives an empty text for a success. Comparing it with an expected text before calling std::get
// makes an unexpected failure show its message instead of ending in a bad_variant_access.
template<typename T> QString failure_text(const OrFailure<T> &outcome)
{
    const auto *failure = std::get_if<AttemptFailure>(&outcome);
    return failure ? failure->description : QString();
}

// Each record as its fields that are not empty, "column=field" joined by "; ", so that a test
// names only the cells it expects to be filled and any other filled cell shows up.
QStringList records_text(const PageRecords &page)
{
    static const QStringList columns = product_column_names();
    // Read back with the strict reader, so records that stray from the file's dialect turn into
    // one "not CSV" line that no expected row matches.
    const StrictCsv read = read_strict_csv(page.csv.bytes());
    if (!read.error.isEmpty())
        return { u"not CSV: "_s + read.error };
    QStringList records;
    for (const QList<QByteArray> &fields : read.records) {
        QStringList cells;
        // An index past the last column name gives an empty name, so a surplus field shows up as
        // "=text" rather than being lost.
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (!fields[i].isEmpty())
                cells << columns.value(i) + u'=' + QString::fromUtf8(fields[i]);
        }
        // A record with no filled field becomes an empty string. It still counts as a row, so a
        // list holding one empty string differs from an empty list.
        records << cells.join(u"; "_s);
    }
    // The count the page reports must agree with the records in its bytes; a difference adds a
    // line that spoils the comparison.
    if (records.size() != page.product_count)
        records << u"count %1"_s.arg(page.product_count);
    return records;
}

// JSON written with single quotes, which read better inside C++ string literals.
QByteArray json(QByteArray single_quoted)
{
    // Every single quote is replaced, also one after a backslash: \' becomes \", an escaped quote
    // inside a JSON text. A text with an apostrophe in it can't be written this way.
    return single_quoted.replace('\'', '"');
}

// Wraps the value of a product's language list in a page with that one product, whose id is 1,
// hence the "ID towaru=1" in the expected rows. Entries that already went through json() pass
// unchanged, as they have no single quotes left.
QByteArray product_with(const QByteArray &entries)
{
    return json("{'results': [{'productId': 1, 'productDescriptionsLangData': ") + json(entries)
        + "}]}";
}

QByteArray nested_arrays(int depth)
{
    // The arrays sit inside an object, so the whole text nests one level deeper than `depth`: 200
    // gives 201 levels.
    return json("{'deep': ") + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

} // namespace

// Qt Test runs the slots on one object, so the parser in m_parsers goes from row to row and from
// test to test. A row that left it in a bad state would show in the rows after it.
class TestAnswerReading : public QObject
{
    Q_OBJECT

private slots:
    // A row passes with `error` empty and `rows` as records_text() writes them, or fails with
    // `error` as the exact description and no rows. The messages name the place and the kind of
    // value found there.
    void page_conversion_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");

        // The expected row of the cases where only one Polish entry, named P, may leave a mark.
        const QString pol_name = u"ID towaru=1; Nazwa (pol)=P"_s;

        // A missing "results" and an empty array, text or object each mean a page without
        // products, not a failure.
        QTest::newRow("no results member") << QByteArray("{}") << QStringList() << QString();
        QTest::newRow("results empty array")
            << json("{'results': []}") << QStringList() << QString();
        QTest::newRow("results empty text")
            << json("{'results': ''}") << QStringList() << QString();
        QTest::newRow("results empty object")
            << json("{'results': {}}") << QStringList() << QString();
        // Null is not taken for empty, although a missing member is.
        QTest::newRow("results null")
            << json("{'results': null}") << QStringList()
            << u"błędne dane produktu: \"results\" to null, a nie tablica"_s;
        QTest::newRow("results number")
            << json("{'results': 3}") << QStringList()
            << u"błędne dane produktu: \"results\" to liczba całkowita, a nie tablica"_s;
        // The number fits no 64-bit integer, yet the message must still call it a whole number
        // ("liczba całkowita").
        QTest::newRow("results a whole number beyond 64 bits")
            << json("{'results': 123456789012345678901234567890}") << QStringList()
            << u"błędne dane produktu: \"results\" to liczba całkowita, a nie tablica"_s;
        // Two things at once: the second "results" replaces the valid first one, and a number with
        // an exponent is called a floating-point number even though no double can hold it.
        QTest::newRow("results a number past any double")
            << json("{'results': [], 'results': -2e400}") << QStringList()
            << u"błędne dane produktu: \"results\" to liczba zmiennoprzecinkowa, a nie tablica"_s;
        // Text and number have the same digits here and differ only in their quotes. The text must
        // keep its kind and not be reported as a number.
        QTest::newRow("results a text of digits beside the same number stays a text")
            << json("{'results': '123456789012345678901234567890', "
                    "'a': 123456789012345678901234567890}")
            << QStringList()
            << u"błędne dane produktu: \"results\" to niepusty tekst, a nie tablica"_s;
        QTest::newRow("results fraction")
            << json("{'results': 2.5}") << QStringList()
            << u"błędne dane produktu: \"results\" to liczba zmiennoprzecinkowa, a nie tablica"_s;
        QTest::newRow("results boolean")
            << json("{'results': false}") << QStringList()
            << u"błędne dane produktu: \"results\" to wartość logiczna, a nie tablica"_s;
        // Only the empty text passes as no products; any character in it makes it a fault. The
        // non-empty object below follows the same rule.
        QTest::newRow("results non-empty text")
            << json("{'results': 'x'}") << QStringList()
            << u"błędne dane produktu: \"results\" to niepusty tekst, a nie tablica"_s;
        QTest::newRow("results non-empty object")
            << json("{'results': {'a': 1}}") << QStringList()
            << u"błędne dane produktu: \"results\" to niepusty obiekt, a nie tablica"_s;
        // Positions count from 0 and the first product is good, so the fault is reported at
        // results[1].
        QTest::newRow("product not an object")
            << json("{'results': [{'productId': 1}, 'x']}") << QStringList()
            << u"błędne dane produktu: results[1] to tekst, a nie obiekt"_s;
        QTest::newRow("product without lang data") << json("{'results': [{'productId': 7}]}")
                                                   << QStringList { u"ID towaru=7"_s } << QString();
        // Expects one row with nothing filled in, not zero rows: a product without data still
        // takes its line in the file.
        QTest::newRow("product without id, still a row")
            << json("{'results': [{'productDescriptionsLangData': []}]}")
            << QStringList { QString() } << QString();
        // The language list follows the same rule as "results": an empty text stands for an empty
        // list, while null and a non-empty object are refused.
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
        // Values go to the columns of their entry's language. Fields an entry lacks, such as the
        // Spanish name here, stay empty and so don't appear in the expected row.
        QTest::newRow("columns grouped by language")
            << product_with("[{'langId': 'eng', 'productName': 'E', 'productDescription': 'e', "
                            "'productLongDescription': 'long e'}, "
                            "{'langId': 'spa', 'productLongDescription': 'long s'}]")
            << QStringList { u"ID towaru=1; Nazwa (eng)=E; Opis krótki (eng)=e; "
                             "Opis długi (eng)=long e; Opis długi (spa)=long s"_s }
            << QString();
        // The second entry has no short description. Merging the two entries would keep "a" from
        // the first one; replacing it whole leaves only the name.
        QTest::newRow("later pol replaces the earlier whole")
            << product_with("[{'langId': 'pol', 'productName': 'A', 'productDescription': 'a'}, "
                            "{'langId': 'pol', 'productName': 'P'}]")
            << QStringList { pol_name } << QString();
        // Codes are compared with their case. The POL entry comes last, so if it counted as
        // Polish, X would replace P.
        QTest::newRow("POL in capitals fills nothing")
            << product_with("[{'langId': 'pol', 'productName': 'P'}, "
                            "{'langId': 'POL', 'productName': 'X'}]")
            << QStringList { pol_name } << QString();
        // Neither a shorter code nor one with a trailing space is matched to a language, and such
        // an entry is skipped without failing the page.
        QTest::newRow("unknown code fills nothing")
            << product_with("[{'langId': 'pl', 'productName': 'X'}, "
                            "{'langId': 'pol ', 'productName': 'X'}, "
                            "{'langId': 'pol', 'productName': 'P'}]")
            << QStringList { pol_name } << QString();
        // A plain value of the wrong kind is skipped like an unknown code. A missing langId, an
        // array or an object fails the page instead, as the next cases show.
        QTest::newRow("number, boolean and null langId are codes of no language")
            << product_with("[{'langId': 1, 'productName': 'X'}, "
                            "{'langId': true, 'productName': 'X'}, "
                            "{'langId': null, 'productName': 'X'}, "
                            "{'langId': 'pol', 'productName': 'P'}]")
            << QStringList { pol_name } << QString();
        // The first entry is complete, so the index in the message must be 1, the entry that lacks
        // its code.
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
        // An empty object passes for an empty list elsewhere, but not here: a langId may not be an
        // object of any size.
        QTest::newRow("langId an object")
            << product_with("[{'langId': {}}]") << QStringList()
            << u"błędne dane produktu: results[0].productDescriptionsLangData[0].langId to "
               "obiekt"_s;
        // Null fills no cell, and the word "null" must not appear in the file. The product still
        // gives its record.
        QTest::newRow("null values stay null")
            << json("{'results': [{'productId': null, 'productDescriptionsLangData': "
                    "[{'langId': 'pol', 'productName': null}]}]}")
            << QStringList { QString() } << QString();
        // The first two ids are the ends of the 64-bit ranges, 2^64 - 1 and -2^63, and must come
        // out exact. The text 007 keeps its zeros and 5.0 its fraction, while an array is written
        // as JSON without the spaces it came with.
        QTest::newRow("kinds kept apart")
            << json("{'results': [ "
                    "{'productId': 18446744073709551615, 'productDescriptionsLangData': "
                    "[{'langId': 'ger', 'productName': 2.5, 'productDescription': true, "
                    "'productLongDescription': [1, 'a', {'b': null}]}]}, "
                    "{'productId': -9223372036854775808}, "
                    "{'productId': '007'}, "
                    "{'productId': 5.0}]}")
            << QStringList { u"ID towaru=18446744073709551615; Nazwa (ger)=2.5; "
                             "Opis krótki (ger)=true; "
                             "Opis długi (ger)=[1,\"a\",{\"b\":null}]"_s,
                             u"ID towaru=-9223372036854775808"_s, u"ID towaru=007"_s,
                             u"ID towaru=5.0"_s }
            << QString();
        QTest::newRow("text unescaped, Polish letters intact")
            << product_with("[{'langId': 'pol', 'productName': 'Żółw \\'A\\'\\n\\u0105'}]")
            << QStringList { u"ID towaru=1; Nazwa (pol)=Żółw \"A\"\ną"_s } << QString();
        // Products are neither sorted nor merged by id: 2, 1, 2 gives three records in that order.
        QTest::newRow("order and duplicates kept")
            << json("{'results': [{'productId': 2}, {'productId': 1}, {'productId': 2}]}")
            << QStringList { u"ID towaru=2"_s, u"ID towaru=1"_s, u"ID towaru=2"_s } << QString();
        // The two good products before the bad one must not come out as a partial page, so no rows
        // are expected.
        QTest::newRow("one malformed product fails the whole page")
            << json("{'results': [{'productId': 1}, {'productId': 2}, "
                    "{'productDescriptionsLangData': [{}]}]}")
            << QStringList()
            << u"błędne dane produktu: results[2].productDescriptionsLangData[0] nie ma "
               "\"langId\""_s;
        // The name is one below the smallest signed 64-bit number and the first array item one
        // above the largest unsigned one. Rounding through a double would change their digits, and
        // 1e400 would overflow, so each is expected exactly as written, with the capital E and the
        // plus sign kept.
        QTest::newRow("whole numbers beyond 64 bits: their digits as received")
            << json("{'results': [{'productId': 123456789012345678901234567890, "
                    "'productDescriptionsLangData': [{'langId': 'pol', "
                    "'productName': -9223372036854775809, 'productDescription': 1e400, "
                    "'productLongDescription': [18446744073709551616, -1.5E+999]}]}, "
                    "{'productId': 18446744073709551615}]}")
            << QStringList { u"ID towaru=123456789012345678901234567890; "
                             "Nazwa (pol)=-9223372036854775809; Opis krótki (pol)=1e400; "
                             "Opis długi (pol)=[18446744073709551616,-1.5E+999]"_s,
                             u"ID towaru=18446744073709551615"_s }
            << QString();
        QTest::newRow("repeated member name: the last counts")
            << json("{'results': [{'productId': 1, 'productId': 2}]}")
            << QStringList { u"ID towaru=2"_s } << QString();
        // The language is settled by the last langId, so the whole entry is Polish. The
        // description x came before that code and is not repeated, so it must move to the Polish
        // columns too; filling columns as members arrive would leave it under English.
        QTest::newRow("repeated names in a language entry: the last counts")
            << product_with("[{'langId': 'eng', 'productName': 'X', 'productDescription': 'x', "
                            "'langId': 'pol', 'productName': 'P'}]")
            << QStringList { u"ID towaru=1; Nazwa (pol)=P; Opis krótki (pol)=x"_s } << QString();
        // The later list replaces the earlier one rather than adding to it, so the English name X
        // must not show up.
        QTest::newRow("repeated language list: the last counts")
            << json("{'results': [{'productId': 1, 'productDescriptionsLangData': "
                    "[{'langId': 'eng', 'productName': 'X'}], 'productDescriptionsLangData': "
                    "[{'langId': 'pol', 'productName': 'P'}]}]}")
            << QStringList { pol_name } << QString();
    }

    void page_conversion()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        QFETCH(QString, error);

        // Goes the whole way from a 200 answer with a JSON content type, so a row depends on its
        // body alone.
        const OrFailure<PageRecords> page = read_whole_page(answer(200, body), m_parsers);
        QCOMPARE(failure_text(page), error);
        // These failures are found in the body of a 200 answer, so they carry no status.
        if (error.isEmpty())
            QCOMPARE(records_text(std::get<PageRecords>(page)), rows);
        else
            QCOMPARE(std::get<AttemptFailure>(page).status, std::nullopt);
    }

    // The bytes themselves: the file's dialect, every kind of value, 25 fields a record.
    void records_are_the_files_bytes_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QByteArray>("record");

        // 25 fields need 24 separators, so this is a record in which nothing at all is filled.
        const QByteArray empty_languages(24, ',');
        QTest::newRow("no data: 24 commas") << QByteArray("{}") << empty_languages + "\r\n";
        // The comma and the quote force quoting of the id, and the line breaks that of the
        // description. Spaces, a semicolon and a tab do not. Three filled fields already hold 2
        // separators, so 24 - 2 = 22 commas follow.
        QTest::newRow("quotes only where needed, doubled inside")
            << json("{'productId': 'a,b\\'c', 'productDescriptionsLangData': "
                    "[{'langId': 'pol', 'productName': ' lead;\\ttab ', "
                    "'productDescription': 'x\\r\\ny\\nz'}]}")
            << QByteArray("\"a,b\"\"c\", lead;\ttab ,\"x\r\ny\nz\"") + QByteArray(22, ',') + "\r\n";
        // An array or object is written as compact JSON and then quoted for its commas and quotes,
        // each quote doubled. The 2.50 inside the object comes out as 2.5. Four filled fields hold
        // 3 separators, which leaves 21.
        QTest::newRow("numbers bare, other kinds as their JSON text")
            << json("{'productId': -12, 'productDescriptionsLangData': [{'langId': 'pol', "
                    "'productName': [1, 'a'], 'productDescription': {'b': 2.50}, "
                    "'productLongDescription': false}]}")
            << QByteArray("-12,\"[1,\"\"a\"\"]\",\"{\"\"b\"\":2.5}\",false") + QByteArray(21, ',')
                + "\r\n";
        // Two layers of escaping meet in the key: JSON writes its quote and backslash as \" and
        // \\, then CSV doubles the quotes and leaves the backslashes alone. The number too large
        // for 64 bits keeps its digits, the text with the same digits keeps its quotes, and the
        // ordinary 2.50 is still shortened to 2.5.
        QTest::newRow("numbers beyond 64 bits inside a value as the JSON text has them")
            << json("{'productId': 1e400, 'productDescriptionsLangData': [{'langId': 'pol', "
                    "'productName': {'a\\'\\\\': 123456789012345678901234567890, "
                    "'b': ['123456789012345678901234567890', 2.50]}}]}")
            << QByteArray(
                   "1e400,\"{\"\"a\\\"\"\\\\\"\":123456789012345678901234567890,\"\"b\"\":[\"\""
                   "123456789012345678901234567890\"\",2.5]}\"")
                + QByteArray(23, ',') + "\r\n";
        // Both leave nothing between the separators, not even a pair of quotes, so the file can't
        // tell them apart.
        QTest::newRow("null and empty text alike")
            << json("{'productId': null, 'productDescriptionsLangData': [{'langId': 'eng', "
                    "'productName': '', 'productDescription': null}]}")
            << empty_languages + "\r\n";
    }

    void records_are_the_files_bytes()
    {
        QFETCH(QByteArray, product);
        QFETCH(QByteArray, record);

        // Joined by hand, because the products have already been through json() or need no change.
        const QByteArray body = "{\"results\": [" + product + "]}";
        const OrFailure<PageRecords> page = read_whole_page(answer(200, body), m_parsers);
        QCOMPARE(failure_text(page), QString());
        // The page has one product, so its bytes must equal this record exactly, with no header
        // row before it and nothing after its line end.
        QCOMPARE(std::get<PageRecords>(page).csv.bytes(), record);
    }

    // `failed_status` is set only when the status itself is the fault. Failures found in the
    // content type or the body leave it empty, and so do answers that pass.
    void answer_judging_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("error");
        QTest::addColumn<std::optional<int>>("failed_status");

        // In ISO-8859-2 the bytes B1 and EA are ą and ę. As UTF-8 they would be invalid, so the
        // row comes out right only if the declared charset is used.
        const QByteArray latin2_body = "{\"results\": [{\"productId\": 1, "
                                       "\"productDescriptionsLangData\": [{\"langId\": \"pol\", "
                                       "\"productName\": \"\xB1\xEA\"}]}]}";
        const QString latin2_row = u"ID towaru=1; Nazwa (pol)=ąę"_s;

        // The body is valid JSON and would read as a page without products, so the failure comes
        // from the status alone.
        QTest::newRow("error status with a JSON object")
            << 404 << QByteArray("application/json") << QByteArray("{}") << QString()
            << u"status błędu 404 Not Found z "_s + URL << std::optional<int>(404);
        // 400 and 599, the two ends of the client and server error classes, must both count as
        // errors.
        QTest::newRow("400 is an error status")
            << 400 << QByteArray("application/json") << QByteArray("{}") << QString()
            << u"status błędu 400 Not Found z "_s + URL << std::optional<int>(400);
        QTest::newRow("599 is an error status")
            << 599 << QByteArray("application/json") << QByteArray("{}") << QString()
            << u"status błędu 599 Not Found z "_s + URL << std::optional<int>(599);
        // Only the body decides here: it is an empty page, so both texts are empty and no status
        // is reported.
        QTest::newRow("a redirect that was not followed is judged by its body")
            << 302 << QByteArray("application/json") << json("{'results': []}") << QString()
            << QString() << std::optional<int>();
        // The text/html type is not refused by itself; the parser stops at the body's first byte.
        // Positions in these messages count from 1, out of the 17 bytes of the body.
        QTest::newRow("not JSON under 200")
            << 200 << QByteArray("text/html") << QByteArray("<html>busy</html>") << QString()
            << u"odpowiedź nie jest tekstem JSON: illegal value, czytanie przerwane na bajcie 1 "
               "z 17"_s
            << std::optional<int>();
        QTest::newRow("cut short")
            << 200 << QByteArray("application/json") << json("{'results': [") << QString()
            << u"odpowiedź nie jest tekstem JSON: unterminated array, czytanie przerwane na "
               "bajcie 13 z 13"_s
            << std::optional<int>();
        // A body of blanks and line breaks alone counts as empty and gets its own wording, without
        // a position.
        QTest::newRow("empty body")
            << 200 << QByteArray("application/json") << QByteArray(" \r\n") << QString()
            << u"odpowiedź nie jest tekstem JSON: jest pusta"_s << std::optional<int>();
        // Reading stops at byte 7, the opening quote of the text that holds the bad byte, not at
        // the bad byte itself, which is the eighth.
        QTest::newRow("invalid UTF-8")
            << 200 << QByteArray("application/json") << QByteArray("{\"a\": \"\xFF\"}") << QString()
            << u"odpowiedź nie jest tekstem JSON: invalid UTF8 string, czytanie "
               "przerwane na bajcie 7 z 10"_s
            << std::optional<int>();
        // A JSON key must be a text, so the answer is refused although numbers this large are
        // accepted as values. The position is the end of 1e400, which covers bytes 22 to 26; the
        // bare key starts at byte 29.
        QTest::newRow("a number beyond 64 bits where a key belongs")
            << 200 << QByteArray("application/json")
            << QByteArray("{\"results\": [], \"a\": 1e400, 123456789012345678901234567890: 1}")
            << QString()
            << u"odpowiedź nie jest tekstem JSON: illegal number, czytanie przerwane na bajcie 26 "
               "z 62"_s
            << std::optional<int>();
        // JSON allows no digit after a leading zero, so the value ends with the 0 at byte 28. The
        // parser then expects a comma or a closing brace and finds a digit at byte 29, hence the
        // complaint about an unterminated object.
        QTest::newRow("a number beyond 64 bits with a leading zero")
            << 200 << QByteArray("application/json")
            << QByteArray("{\"results\": [{\"productId\": 0123456789012345678901234567890}]}")
            << QString()
            << u"odpowiedź nie jest tekstem JSON: unterminated object, czytanie przerwane na "
               "bajcie 29 z 61"_s
            << std::optional<int>();
        // This is valid JSON, so the failure must be about its kind, not its syntax: an answer has
        // to be an object.
        QTest::newRow("a whole number beyond 64 bits as the whole answer")
            << 200 << QByteArray("application/json")
            << QByteArray("-123456789012345678901234567890") << QString()
            << u"odpowiedź to liczba całkowita, a nie obiekt JSON"_s << std::optional<int>();
        QTest::newRow("array") << 200 << QByteArray("application/json") << QByteArray("[{}]")
                               << QString() << u"odpowiedź to tablica, a nie obiekt JSON"_s
                               << std::optional<int>();
        QTest::newRow("text") << 200 << QByteArray("application/json") << json("'ok'") << QString()
                              << u"odpowiedź to tekst, a nie obiekt JSON"_s << std::optional<int>();
        // Too deep is reported apart from broken JSON: the text is valid, but this program can't
        // read it. With the next row it places the bound between 201 and 301 levels.
        QTest::newRow("deeper than the bound")
            << 200 << QByteArray("application/json") << nested_arrays(300) << QString()
            << u"odpowiedź to tekst JSON, którego ten program nie umie odczytać: The JSON document "
               "was too deep (too many nested objects and arrays)"_s
            << std::optional<int>();
        QTest::newRow("deep but within the bound")
            << 200 << QByteArray("application/json") << nested_arrays(200) << QString() << QString()
            << std::optional<int>();
        // The three bytes EF BB BF before the object must be skipped, not reported as a syntax
        // error.
        QTest::newRow("UTF-8 byte-order mark ignored")
            << 200 << QByteArray("application/json") << QByteArray("\xEF\xBB\xBF{}") << QString()
            << QString() << std::optional<int>();
        QTest::newRow("charset ISO-8859-2")
            << 200 << QByteArray("application/json; charset=ISO-8859-2") << latin2_body
            << latin2_row << QString() << std::optional<int>();
        // Parameter and charset names match in any case, the quotes around the value are dropped,
        // and neither the parameters on both sides nor the blank before the semicolon get in the
        // way.
        QTest::newRow("charset quoted, other parameters around")
            << 200 << json("application/json;q=1; CHARSET='iso-8859-2' ; x=y") << latin2_body
            << latin2_row << QString() << std::optional<int>();
        // Two UTF-16 units make 4 bytes, two of them zero, so the length has to be given.
        // fromRawData() does not copy, which is fine for a literal that lives as long as the
        // program. The units are in the machine's byte order, so the row expects a little-endian
        // one.
        QTest::newRow("charset UTF-16LE")
            << 200 << QByteArray("application/json; charset=utf-16le")
            << QByteArray::fromRawData(reinterpret_cast<const char *>(u"{}"), 4) << QString()
            << QString() << std::optional<int>();
        QTest::newRow("charset utf8 alias")
            << 200 << QByteArray("application/json; charset=utf8") << QByteArray("{}") << QString()
            << QString() << std::optional<int>();
        // The body is plain ASCII and would read the same in many encodings, but an unknown name
        // is refused rather than guessed at. The message quotes both the name and the whole
        // header.
        QTest::newRow("unknown charset")
            << 200 << QByteArray("application/json; charset=x-unknown") << QByteArray("{}")
            << QString()
            << u"nieznane kodowanie znaków \"x-unknown\" w Content-Type \"application/json; "
               "charset=x-unknown\""_s
            << std::optional<int>();
        // A name for the machine's own encoding would make the same answer read differently from
        // one machine to another, so it is refused like any unknown name.
        QTest::newRow("the machine's locale is no charset")
            << 200 << QByteArray("application/json; charset=Locale") << QByteArray("{}")
            << QString()
            << u"nieznane kodowanie znaków \"Locale\" w Content-Type \"application/json; "
               "charset=Locale\""_s
            << std::optional<int>();
    }

    // Rows, "|"-joined, when the answer passes; the failure's description otherwise.
    void answer_judging()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, content_type);
        QFETCH(QByteArray, body);
        QFETCH(QString, rows);
        QFETCH(QString, error);
        QFETCH(std::optional<int>, failed_status);

        const OrFailure<PageRecords> page
            = read_whole_page(answer(status, body, content_type), m_parsers);
        // Compared before the variant is opened, so an unexpected failure shows its description.
        QCOMPARE(failure_text(page), error);
        if (error.isEmpty())
            QCOMPARE(records_text(std::get<PageRecords>(page)).join(u'|'), rows);
        else
            QCOMPARE(std::get<AttemptFailure>(page).status, failed_status);
    }

    // The expected texts are what cell_text() gives. They keep the kinds apart: a whole number
    // stands bare, a text in quotes, and a fraction or a number past 64 bits after "json:".
    void page_count_as_received_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("count");

        QTest::newRow("whole number") << json("{'resultsNumberPage': 12}") << u"12"_s;
        // A missing count reads as 0, while a null one stays null, so the two can be told apart
        // later.
        QTest::newRow("absent is 0") << json("{'results': []}") << u"0"_s;
        QTest::newRow("null stays null") << json("{'resultsNumberPage': null}") << u"null"_s;
        // The count is not checked or corrected at this point: a negative number, a text or a
        // fraction comes through as it is.
        QTest::newRow("-1 as received") << json("{'resultsNumberPage': -1}") << u"-1"_s;
        QTest::newRow("text") << json("{'resultsNumberPage': '3'}") << u"\"3\""_s;
        QTest::newRow("fraction") << json("{'resultsNumberPage': 2.5}") << u"json:2.5"_s;
        // This is 2^64, one more than the largest unsigned 64-bit number; wrapping round would
        // turn it into 0.
        QTest::newRow("whole number beyond 64 bits: its digits")
            << json("{'resultsNumberPage': 18446744073709551616}")
            << u"json:18446744073709551616"_s;
        QTest::newRow("past any double: as written")
            << json("{'resultsNumberPage': 1e400}") << u"json:1e400"_s;
        // The quotes must survive even though the same digits also stand in the answer as a
        // number.
        QTest::newRow("a text of digits beside the same number stays a text")
            << json("{'resultsNumberPage': '18446744073709551616', 'a': 18446744073709551616}")
            << u"\"18446744073709551616\""_s;
        // The same "results" would fail a page read. The count must come through all the same, so
        // it can't depend on the products.
        QTest::newRow("malformed products do not matter")
            << json("{'resultsNumberPage': 4, 'results': 7}") << u"4"_s;
    }

    void page_count_as_received()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, count);

        const OrFailure<CellValue> value = read_whole_page_count(answer(200, body), m_parsers);
        QVERIFY(std::holds_alternative<CellValue>(value));
        QCOMPARE(cell_text(std::get<CellValue>(value)), count);
    }

    void page_count_of_a_failed_answer()
    {
        // The body is left with its single quotes and is no valid JSON. The failure must still
        // carry 401, which shows that the status is judged before the body is parsed.
        const OrFailure<CellValue> value
            = read_whole_page_count(answer(401, "{'resultsNumberPage': 3}"), m_parsers);
        QVERIFY(std::holds_alternative<AttemptFailure>(value));
        QCOMPARE(std::get<AttemptFailure>(value).status, 401);
    }

    // A worker's parser meets answers of every size, broken ones too, in any order: each reads
    // as it would with a parser of its own.
    void one_parser_reads_answers_of_any_size_in_turn()
    {
        // The closing part is added after json() has run, so it is written with double quotes from
        // the start.
        const QByteArray large = product_with(json("[{'langId': 'pol', 'productName': '")
                                              + QByteArray(200'000, 'x') + "\"}]");
        const QByteArray small = product_with(json("[{'langId': 'pol', 'productName': 'P'}]"));
        const QByteArray broken = json("{'results': [");
        // One parser only, so each answer in the loop has to use the one that read the answer
        // before it.
        ParserPool shared(1);
        // The order matters: a small answer follows a large one, so leftovers of the large one
        // would show, and a large one follows the broken one, so a parser upset by a failure would
        // show too.
        for (const QByteArray &body : { large, small, broken, large, small }) {
            // A new pool for every body gives the result to compare with, free of anything read
            // before. For the broken body the two failure texts are compared.
            ParserPool own(1);
            const OrFailure<PageRecords> expected = read_whole_page(answer(200, body), own);
            const OrFailure<PageRecords> page = read_whole_page(answer(200, body), shared);
            QCOMPARE(failure_text(page), failure_text(expected));
            if (const auto *records = std::get_if<PageRecords>(&page))
                QCOMPARE(records->csv.bytes(), std::get<PageRecords>(expected).csv.bytes());
        }
    }

    // What reading costs is paid from the run's memory, the records' part until they are
    // written; an answer whose reading could never fit fails at once, and every other byte is
    // given back.
    void reading_is_paid_from_the_run_memory_data()
    {
        // Says whether reading the answer can fit in the 12 MiB the test gives it, which depends
        // on what the body holds as well as on its length.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fits");

        // About 3 MB in a single value: large in bytes but cheap to parse, so it fits.
        QTest::newRow("a large text") << product_with(json("[{'langId': 'pol', 'productName': '")
                                                      + QByteArray(3'000'000, 'x') + "\"}]")
                                      << true;
        // Each record is 26 separators from a product of three bytes.
        QTest::newRow("empty products") << products_page(100'000, "{}") << true;
        // Small products cost the parser more than their bytes, but not twice as much again.
        QTest::newRow("small products")
            << products_page(70'000, R"({"productId":1234567})") << true;
        // Replacing each pair of ones turns 2,000,000 digits into 1,000,000 times "1,", and the
        // last 1 closes the list. The body takes only 2 MB of the 12 MiB, but a million separate
        // values cost far more to parse than their two bytes each.
        QTest::newRow("dense values") << json("{'results': [], 'x': [")
                + QByteArray(2'000'000, '1').replace("11", "1,")
                + "1]}" << false;
    }

    void reading_is_paid_from_the_run_memory()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fits);

        // This size appears in the expected message as "12 MiB", so the two must change together.
        PageMemory memory(qint64(12) * 1024 * 1024);
        HttpAnswer received = answer(200, {});
        // The buffer must be tied to `memory` before it is filled and charged, so that the answer
        // arrives already paid for, as one received during a run would. An empty result from
        // charge_up_to() means that the charge was accepted.
        received.body = PageBuffer(memory);
        received.body.bytes() = body;
        QCOMPARE(received.body.charge_up_to(body.size()), std::nullopt);
        const OrFailure<PageRecords> page = read_whole_page(std::move(received), m_parsers);
        if (fits) {
            QCOMPARE(failure_text(page), QString());
            const PageBuffer &records = std::get<PageRecords>(page).csv;
            QCOMPARE_GE(records.charged(), records.bytes().size());
            // Only the records may still be paid for; what the answer's text and the parser took
            // must have been given back by now.
            QCOMPARE(memory.in_use(), records.charged());
        } else {
            const auto &failure = std::get<AttemptFailure>(page);
            QCOMPARE(failure.description,
                     u"limit pamięci: ta odpowiedź potrzebuje więcej niż cały limit pamięci "
                     "pobierania, 12 MiB"_s);
            // The flag tells this failure from a fault in the answer itself. It goes with an empty
            // memory: an answer that can never fit must not keep any part of it.
            QVERIFY(failure.memory_limit);
            QCOMPARE(memory.in_use(), 0);
        }
    }

    // Records that outgrow the room priced for them take what more they need from the run's
    // memory, so that the run counts every byte its pages hold.
    void records_that_outgrow_their_room_are_charged()
    {
        // A quote in an array cell is written as three bytes from its two.
        const QByteArray body
            = product_with(json("[{'langId': 'pol', 'productName': ['")
                           + QByteArray(2'000'000, '"').replace("\"", "\\\"") + "\"]}]");
        PageMemory memory(qint64(32) * 1024 * 1024);
        // Built by hand instead of through readable_answer(), so that the text is charged for its
        // own size only and the records have to ask for more.
        ReadableAnswer readable { PageBuffer(memory), 0 };
        readable.text.bytes() = body;
        QCOMPARE(readable.text.charge_up_to(body.size()), std::nullopt);
        // Noted before the read, because the text is moved away and its charge can't be asked for
        // afterwards.
        const qint64 paid = readable.text.charged();

        const OrFailure<PageRecords> page = read_page_records(std::move(readable), m_parsers);
        QCOMPARE(failure_text(page), QString());
        const PageBuffer &records = std::get<PageRecords>(page).csv;
        // Makes sure that the case is the one meant: 2,000,000 escaped quotes take about 4 MB in
        // the body and about 6 MB in the records. Without this the checks below could pass with
        // nothing outgrown.
        QCOMPARE_GT(records.bytes().size(), paid);
        // Compared with the capacity, not the size: a growing byte array may reserve more than it
        // holds, and the reserved part is memory in use as well.
        QCOMPARE_GE(records.charged(), records.bytes().capacity());
        QCOMPARE(memory.in_use(), records.charged());
    }

    // The copy that holds a page's numbers past 64 bits waits for room like any other page:
    // while the run's memory is busy, the page is read once room is given back.
    void numbers_past_64_bits_wait_for_room_while_memory_is_busy()
    {
        const QByteArray body
            = json("{'results': [{'productId': 123456789012345678901234567890}]}");
        // Small on purpose, so that one other buffer can fill it up.
        PageMemory memory(qint64(4) * 1024 * 1024);
        HttpAnswer received = answer(200, {});
        received.body = PageBuffer(memory);
        received.body.bytes() = body;
        QCOMPARE(received.body.charge_up_to(body.size()), std::nullopt);
        // Done while there is still room, so that the wait provoked below falls in
        // read_page_records() and not in this step.
        OrFailure<ReadableAnswer> readable = readable_answer(std::move(received));
        QCOMPARE(failure_text(readable), QString());
        PageBuffer busy(memory);
        // Takes exactly what is left. From here on nothing more can be charged until `busy` is
        // emptied.
        QCOMPARE(busy.charge_up_to(qint64(4) * 1024 * 1024 - memory.in_use()), std::nullopt);

        // The read blocks, so it needs a thread of its own. The thread uses `readable` and the
        // parsers by reference; both outlive it, because the future's destructor waits for a
        // thread started by std::async.
        std::future<OrFailure<PageRecords>> page = std::async(std::launch::async, [&] {
            return read_page_records(std::get<ReadableAnswer>(std::move(readable)), m_parsers);
        });
        // Whatever the outcome, the reader must not wait past the test.
        const auto give_room_back = qScopeGuard([&] { busy = PageBuffer(); });
        // Room is given back only once the reader is known to be waiting; otherwise the read might
        // never meet a full memory. If this check fails, the test returns here, and the guard,
        // declared after `page`, runs first and frees the room that the future's destructor would
        // otherwise wait for without end.
        QTRY_COMPARE(memory.waiting(), 1);
        // Assigning an empty buffer drops the old one and its charge, which lets the waiting
        // reader go on.
        busy = PageBuffer();
        // Waits for the reader to finish, so the comparisons below run with no other thread at
        // work.
        const OrFailure<PageRecords> read = page.get();
        QCOMPARE(failure_text(read), QString());
        QCOMPARE(records_text(std::get<PageRecords>(read)),
                 QStringList { u"ID towaru=123456789012345678901234567890"_s });
    }

private:
    // One parser for all the rows, as a worker reads all its answers with one.
    ParserPool m_parsers { 1 };
};

// Supplies main(). The class has Q_OBJECT in a source file rather than a header, so the moc output
// has to be included here, after the class it describes.
VELMORA_TEST_MAIN(TestAnswerReading, QCoreApplication)
#include "tst_answer_reading.moc"
