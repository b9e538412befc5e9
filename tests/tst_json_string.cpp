/*
 * Checks append_json_string row by row against three references: the bytes in the table,
 * simdjson's minified output and Qt's compact JSON. The helper appends to an empty string, so the
 * result is the written value alone, quotes included.
 */
#include "json_string.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <simdjson.h>

namespace {

std::string json_string(std::string_view utf8)
{
    std::string json;
    append_json_string(json, utf8);
    return json;
}

} // namespace

// One writer of JSON strings for the whole program: it writes what simdjson writes for a
// minified value and what Qt writes for a compact document, so that a text reads alike in the
// product file and in the run's lines.
class TestJsonString : public QObject
{
    Q_OBJECT

private slots:
    void writes_a_text_as_a_json_string_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("json");

        QTest::newRow("plain text bare") << QByteArray("abc") << QByteArray("\"abc\"");
        QTest::newRow("empty text") << QByteArray() << QByteArray("\"\"");
        QTest::newRow("quote and backslash escaped")
            << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("short escapes")
            << QByteArray("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
        QTest::newRow("other control characters as lower-case hex")
            << QByteArray("\x01\x1b\x1f", 3) << QByteArray("\"\\u0001\\u001b\\u001f\"");
        // The length is given because a QByteArray built from a bare char pointer stops at the
        // first NUL and would hold only the a.
        QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QByteArray("\"a\\u0000b\"");
        QTest::newRow("DEL and slash bare") << QByteArray("\x7f/") << QByteArray("\"\x7f/\"");
        QTest::newRow("Polish letters and emoji as UTF-8")
            << QByteArray("Żółw ⚠️😀") << QByteArray("\"Żółw ⚠️😀\"");
    }

    void writes_a_text_as_a_json_string()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, json);

        const std::string_view utf8(text.constData(), size_t(text.size()));
        const std::string written = json_string(utf8);
        QCOMPARE(QByteArray::fromStdString(written), json);

        // The parser owns the memory that parsed refers to, so it has to live until minify is
        // done.
        simdjson::dom::parser parser;
        simdjson::dom::element parsed;
        QCOMPARE(parser.parse(written).get(parsed), simdjson::SUCCESS);
        QCOMPARE(simdjson::minify(parsed), written);
        // A QJsonDocument takes an array or object at its top level, so the text is wrapped in an
        // array and the brackets are cut off afterwards: ["abc"] is 7 bytes, and mid(1, 5) leaves
        // "abc" with its quotes.
        const QByteArray qt
            = QJsonDocument(QJsonArray { QString::fromUtf8(text) }).toJson(QJsonDocument::Compact);
        QCOMPARE(qt.mid(1, qt.size() - 2), json);
    }
};

VELMORA_TEST_MAIN(TestJsonString, QCoreApplication)
#include "tst_json_string.moc"
