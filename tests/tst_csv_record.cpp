/*
 * Checks the CSV text made by csv_record and append_csv_text: which values get quotes, how quotes
 * inside them are doubled and which text is turned down. Most tests come in pairs, where a slot
 * ending in _data fills a table and Qt Test runs its partner once for each row. Whole records are
 * compared with their CR LF, while the tests of long texts append one field to a record that
 * already holds "x,".
 */
#include "csv_record.h"
#include "product_row.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

using Record = QList<CellValue>;

namespace {

// Appends the text from a buffer of its own size, so that a scan reading past the text's end
// shows under the address sanitizer.
void append_exactly_held(QByteArray &record, const QByteArray &text)
{
    // A QByteArray keeps a zero byte after its data, so a read one past the text would still land
    // in its own memory. The vector has no such byte.
    const std::vector<char> held(text.cbegin(), text.cend());
    append_csv_text(record, std::string_view(held.data(), held.size()));
}

} // namespace

class TestCsvRecord : public QObject
{
    Q_OBJECT

private slots:
    void writes_the_dialect_data()
    {
        QTest::addColumn<Record>("record");
        QTest::addColumn<QByteArray>("expected");

        // The length is found from the literal's ending zero, so a text given here cannot hold a
        // zero character itself.
        const auto text = [](const char16_t *s) {
            return CellValue(QString::fromUtf16(s));
        };

        QTest::newRow("comma") << Record { text(u"a,b") } << QByteArray("\"a,b\"\r\n");
        // The 8 characters become 12: two inner quotes doubled and two put around the field.
        QTest::newRow("quote doubled")
            << Record { text(u"say \"hi\"") } << QByteArray("\"say \"\"hi\"\"\"\r\n");
        QTest::newRow("CR") << Record { text(u"a\rb") } << QByteArray("\"a\rb\"\r\n");
        QTest::newRow("LF stays LF") << Record { text(u"a\nb") } << QByteArray("\"a\nb\"\r\n");
        QTest::newRow("CR LF stays CR LF")
            << Record { text(u"a\r\nb") } << QByteArray("\"a\r\nb\"\r\n");
        // Blanks at either end are kept and do not force quotes.
        QTest::newRow("blanks bare") << Record { text(u"  a b  ") } << QByteArray("  a b  \r\n");
        QTest::newRow("tab and semicolon bare")
            << Record { text(u"a\tb;c") } << QByteArray("a\tb;c\r\n");
        // An empty text and a null both leave nothing between the commas, so a reader of the CSV
        // cannot tell them apart.
        QTest::newRow("empty text and null")
            << Record { text(u""), CellValue {}, text(u"x") } << QByteArray(",,x\r\n");
        // The largest quint64 would come out as -1 if it passed through a signed 64-bit type.
        QTest::newRow("integers bare")
            << Record { qint64(-42), qint64(0), std::numeric_limits<quint64>::max() }
            << QByteArray("-42,0,18446744073709551615\r\n");
        QTest::newRow("Polish letters as UTF-8")
            << Record { text(u"Zażółć gęślą jaźń") }
            << QByteArray("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 "
                          "ja\xc5\xba\xc5\x84\r\n");
        // QString holds U+1F600 as two surrogates; they must leave as one four-byte sequence, not
        // as two of three bytes.
        QTest::newRow("emoji as four bytes")
            << Record { text(u"\u26a0\ufe0f \U0001f600") }
            << QByteArray("\xe2\x9a\xa0\xef\xb8\x8f \xf0\x9f\x98\x80\r\n");
        // JSON text follows the same quoting rule as plain text: 2.5 and true stay bare, the comma
        // in [1,2] forces quotes, and the object's own quotes are doubled.
        QTest::newRow("JSON text of other kinds")
            << Record { JsonText { u"2.5"_s }, JsonText { u"true"_s }, JsonText { u"[1,2]"_s },
                        JsonText { u"{\"a\":1}"_s } }
            << QByteArray("2.5,true,\"[1,2]\",\"{\"\"a\"\":1}\"\r\n");

        Record all_empty;
        all_empty.fill(CellValue {}, PRODUCT_COLUMN_COUNT);
        // Empty fields leave just their separators, one fewer than the columns: three columns
        // would give two commas.
        QTest::newRow("all-empty product row")
            << all_empty << QByteArray(PRODUCT_COLUMN_COUNT - 1, ',') + "\r\n";
    }

    void writes_the_dialect()
    {
        QFETCH(Record, record);
        QFETCH(QByteArray, expected);

        // csv_record returns an optional, so a refused record fails here instead of passing for
        // empty bytes.
        QCOMPARE(csv_record(record), expected);
    }

    // Long texts are searched sixteen bytes at a time: a byte that forces quotes must be found
    // in any place of a block, in the tail after the last whole block, and past quotes.
    void finds_the_byte_that_forces_quotes_anywhere_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");

        for (const char byte : { ',', '"', '\r', '\n' }) {
            // The 51 bytes make blocks 0-15, 16-31 and 32-47 and a tail of 48-50; the places sit
            // at and beside those borders.
            for (const int place : { 0, 1, 14, 15, 16, 17, 31, 32, 47, 48, 50 }) {
                QByteArray text(51, 'a');
                text[place] = byte;
                QByteArray quoted = text;
                // This changes just the rows whose byte is a quote: 51 bytes become 52, or 54 with
                // the outer pair.
                quoted.replace("\"", "\"\"");
                QTest::addRow("0x%02x at %d", byte, place) << text << '"' + quoted + '"';
            }
        }
        // The last two bytes are above 0x7f, so negative where char is signed; a scan by signed
        // comparison could take them for control characters.
        const QByteArray plain = QByteArray(50, 'a') + "\t;'\x7f\xc5\x82";
        QTest::newRow("none in 56 bytes") << plain << plain;
        QTest::newRow("quotes only") << QByteArray(40, '"') << '"' + QByteArray(80, '"') + '"';
        // The comma at 1 already settles that quotes are needed, yet those at 22 and 24, past the
        // only whole block, must still be doubled.
        QTest::newRow("quotes after the first comma") << QByteArray("a,") + QByteArray(20, 'b')
                + "\"c\"" << QByteArray("\"a,bbbbbbbbbbbbbbbbbbbb\"\"c\"\"\"");
    }

    void finds_the_byte_that_forces_quotes_anywhere()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);

        // The record is not empty at the start, so the opening quote must land after "x," and the
        // bytes before it must survive.
        QByteArray record = "x,";
        append_exactly_held(record, text);
        QCOMPARE(record, "x," + expected);
    }

    // Quotes are doubled sixteen bytes at a time: several in one block, one at either end of a
    // block, runs across blocks, and a last block whose pieces reach past the text.
    void doubles_every_quote_of_a_long_text_data()
    {
        QTest::addColumn<QByteArray>("text");

        for (const int size : { 16, 17, 20, 31, 32, 33, 48, 100 }) {
            for (const int every : { 1, 2, 3, 5, 15, 16, 17 }) {
                // Without this a row could hold no quote at all, while the test expects an
                // enclosing pair in every row.
                if (every > size)
                    continue;
                QByteArray text(size, 'a');
                // Starting at every - 1 puts a quote on the last byte whenever every divides size:
                // 32 and 16 give places 15 and 31.
                for (int place = every - 1; place < size; place += every)
                    text[place] = '"';
                QTest::addRow("%d bytes, every %d a quote", size, every) << text;
            }
        }
        QByteArray at_block_ends(64, 'b');
        for (const int place : { 0, 15, 16, 31, 47, 48, 63 })
            at_block_ends[place] = '"';
        QTest::newRow("at the ends of blocks") << at_block_ends;
        QTest::newRow("a comma, then quotes in the tail")
            << QByteArray("a,") + QByteArray(30, 'c') + "\"d\"e\"";
    }

    void doubles_every_quote_of_a_long_text()
    {
        QFETCH(QByteArray, text);

        QByteArray record = "x,";
        append_exactly_held(record, text);
        QCOMPARE(record, "x,\"" + QByteArray(text).replace("\"", "\"\"") + '"');
    }

    // A record with room to spare doubles quotes as it copies; one without counts them first.
    // Either way it holds the same bytes, and room that fits the quoted text is never outgrown,
    // since a page's records buffer is paid for by its size.
    void quotes_alike_whatever_the_room_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qsizetype>("spare_bytes");

        QByteArray every_third(100, 'a');
        for (int place = 2; place < every_third.size(); place += 3)
            every_third[place] = '"';
        const QList<std::pair<const char *, QByteArray>> texts {
            { "a comma", "a,b" },
            { "quotes only", QByteArray(40, '"') },
            { "every third a quote", every_third },
            { "plain, then quotes in the tail", QByteArray(30, 'c') + ",\"d\"e\"" },
        };
        for (const auto &[name, text] : texts) {
            // The exact size of the quoted field: "a,b" needs 3 + 0 + 2 = 5 bytes, and the 100
            // bytes with 33 quotes need 135, against 202 when every byte is doubled.
            const qsizetype quoted = text.size() + text.count('"') + 2;
            // A negative number means that nothing is reserved; zero would still reserve the two
            // bytes of "x,".
            QTest::addRow("%s, no room", name) << text << qsizetype(-1);
            QTest::addRow("%s, room for the quoted text", name) << text << quoted;
            QTest::addRow("%s, room for every byte doubled", name) << text << 2 * text.size() + 2;
        }
    }

    void quotes_alike_whatever_the_room()
    {
        QFETCH(QByteArray, text);
        QFETCH(qsizetype, spare_bytes);

        QByteArray record;
        if (spare_bytes >= 0)
            record.reserve(2 + spare_bytes);
        record.append("x,");
        // Taken once "x," is in, so that a later difference can come from the quoted field alone.
        const qsizetype capacity = record.capacity();
        append_exactly_held(record, text);
        QCOMPARE(record, "x,\"" + QByteArray(text).replace("\"", "\"\"") + '"');
        if (spare_bytes >= 0)
            QCOMPARE(record.capacity(), capacity);
    }

    void header_starts_the_file_without_byte_order_mark()
    {
        // The literal is split before the d because a hex escape swallows every hex digit after
        // it: \x85d would be one value too large for a char.
        QCOMPARE(csv_record(QStringList { u"Numer Strony"_s, u"Czas"_s, u"Błąd"_s }),
                 QByteArray("Numer Strony,Czas,B\xc5\x82\xc4\x85"
                            "d\r\n"));
    }

    void refuses_text_that_is_not_valid_unicode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("as_json");

        // The two halves of U+1F600: valid as a pair, but neither has a UTF-8 form alone.
        const QChar high(char16_t(0xd83d));
        const QChar low(char16_t(0xde00));
        QTest::newRow("lone high surrogate at the end") << u"ab"_s + high << false;
        QTest::newRow("lone low surrogate inside") << u"a"_s + low + u"b"_s << false;
        QTest::newRow("lone surrogate in JSON text") << QString(high) << true;
    }

    void refuses_text_that_is_not_valid_unicode()
    {
        QFETCH(QString, text);
        QFETCH(bool, as_json);

        const CellValue value = as_json ? CellValue(JsonText { text }) : CellValue(text);
        // One bad value turns down the whole record, although the value after it is fine.
        QCOMPARE(csv_record(Record { value, CellValue(u"next"_s) }), std::nullopt);
    }
};

VELMORA_TEST_MAIN(TestCsvRecord, QCoreApplication)
#include "tst_csv_record.moc"
