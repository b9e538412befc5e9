/*
 * Runs inert_text and inert_header_text over tables of named rows and compares the result with the
 * text that should be shown. Control characters, line and paragraph separators and bidi controls
 * must turn into visible escapes, while letters, emoji and backslashes pass through unchanged. Qt
 * Test pairs a slot with the _data slot of the same name: the data slot fills the rows, then the
 * test slot runs once per row and fetches its columns by name, so names and types must agree in
 * both.
 */
#include "inert_text.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class TestInertText : public QObject
{
    Q_OBJECT

private slots:
    void escapes_what_would_act_and_keeps_the_rest_data()
    {
        QTest::addColumn<QString>("server_text");
        QTest::addColumn<QString>("shown");

        QTest::newRow("C0: NUL, TAB, LF, CR, ESC, unit separator")
            << u"a\u0000b\tc\nd\re\u001bf\u001fg"_s << uR"(a\x00b\x09c\x0ad\x0de\x1bf\x1fg)"_s;
        QTest::newRow("DEL and C1 from first to last")
            << u"\u007f\u0080\u0085\u009b\u009f"_s << uR"(\x7f\x80\x85\x9b\x9f)"_s;
        QTest::newRow("line and paragraph separators")
            << u"a\u2028b\u2029c"_s << uR"(a\u2028b\u2029c)"_s;
        QTest::newRow("bidi embeddings and overrides")
            << u"\u202a\u202b\u202c\u202d\u202e"_s << uR"(\u202a\u202b\u202c\u202d\u202e)"_s;
        QTest::newRow("bidi isolates")
            << u"\u2066\u2067\u2068\u2069"_s << uR"(\u2066\u2067\u2068\u2069)"_s;
        QTest::newRow("bidi marks: LRM, RLM, ALM")
            << u"\u200e\u200f\u061c"_s << uR"(\u200e\u200f\u061c)"_s;
        QTest::newRow("a page count with marks between its numbers")
            << u"10\u200f20\u061c30"_s << uR"(10\u200f20\u061c30)"_s;
        // U+061B and U+061D sit directly beside the escaped U+061C, so a range widened by one
        // fails here.
        QTest::newRow("neighbours of the marks that only show: U+061B, U+061D, U+200C, U+2010")
            << u"\u061b\u061d\u200c\u2010"_s << u"\u061b\u061d\u200c\u2010"_s;
        QTest::newRow("neighbours that only show: space, NBSP, U+2027, U+202F, U+2065, U+206A")
            << u" \u00a0\u2027\u202f\u2065\u206a~"_s << u" \u00a0\u2027\u202f\u2065\u206a~"_s;
        QTest::newRow("Polish letters") << u"Zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ"_s
                                        << u"Zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ"_s;
        QTest::newRow("emoji, a variation selector and a joiner")
            << u"🛒 ⚠️ 👩‍💻"_s << u"🛒 ⚠️ 👩‍💻"_s;
        // Doubling the backslashes would make a second pass alter the text again.
        QTest::newRow("backslashes and an escape already made")
            << uR"(C:\sklep \x1b \u202e)"_s << uR"(C:\sklep \x1b \u202e)"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void escapes_what_would_act_and_keeps_the_rest()
    {
        QFETCH(QString, server_text);
        QFETCH(QString, shown);

        QCOMPARE(inert_text(server_text), shown);
        QCOMPARE(inert_text(shown), shown);
    }

    void header_bytes_are_utf8_when_they_can_be_data()
    {
        QTest::addColumn<QByteArray>("header_bytes");
        QTest::addColumn<QString>("shown");

        QTest::newRow("UTF-8 Polish")
            << u"Usługa niedostępna"_s.toUtf8() << u"Usługa niedostępna"_s;
        // The literal is split because a hex escape takes in every hex digit after it, including
        // the 2.
        QTest::newRow("UTF-8 C1 CSI") << QByteArray("a\xc2\x9b"
                                                    "2J")
                                      << uR"(a\x9b2J)"_s;
        // A lone 0x9b is no valid UTF-8, so the bytes are read as Latin-1 and give U+009B, as in
        // the row above.
        QTest::newRow("8-bit CSI byte, not UTF-8: Latin-1") << QByteArray("a\x9b"
                                                                          "2J")
                                                            << uR"(a\x9b2J)"_s;
        QTest::newRow("Latin-1 letters") << QByteArray("gr\xfc\xdf") << u"grüß"_s;
        QTest::newRow("UTF-8 bidi override") << u"a\u202eb"_s.toUtf8() << uR"(a\u202eb)"_s;
        // EF BB BF decodes to U+FEFF, which has to stay in the text.
        QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbfok") << u"\ufeffok"_s;
    }

    void header_bytes_are_utf8_when_they_can_be()
    {
        QFETCH(QByteArray, header_bytes);
        QFETCH(QString, shown);

        QCOMPARE(inert_header_text(header_bytes), shown);
    }
};

VELMORA_TEST_MAIN(TestInertText, QCoreApplication)
#include "tst_inert_text.moc"
