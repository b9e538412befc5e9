/*
 * Feeds byte strings to read_strict_csv and compares what comes back: the records for input in the
 * dialect, the error text for input outside it. Qt Test runs a slot once for each row that the
 * slot of the same name ending in _data put in its table. Accepted rows must leave the error
 * empty, and refused rows must match it word for word with its byte offset, so rewording a message
 * in the reader means changing the rows here too.
 */
#include "strict_csv.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

using Records = QList<QList<QByteArray>>;

// The reader that the fuzz target, the soak run and the export tests trust must itself refuse
// every stray from the dialect, or their checks would pass on a broken file.
class TestStrictCsv : public QObject
{
    Q_OBJECT

private slots:
    void reads_the_dialect_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Records>("records");

        QTest::newRow("nothing") << QByteArray() << Records {};
        QTest::newRow("empty fields") << QByteArray(",,\r\n") << Records { { "", "", "" } };
        QTest::newRow("two records")
            << QByteArray("a,b\r\nc,d\r\n") << Records { { "a", "b" }, { "c", "d" } };
        // The five fields hold a comma, a quote, CR LF, a lone LF and a lone CR, and so need their
        // quotes; the doubled quote reads back as one.
        QTest::newRow("quoted specials")
            << QByteArray("\"a,b\",\"x\"\"y\",\"1\r\n2\",\"3\n4\",\"\r\"\r\n")
            << Records { { "a,b", "x\"y", "1\r\n2", "3\n4", "\r" } };
        QTest::newRow("blanks, tabs, semicolons bare")
            << QByteArray(" a ;\tb\r\n") << Records { { " a ;\tb" } };
    }

    void reads_the_dialect()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Records, records);

        const StrictCsv read = read_strict_csv(bytes);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.records, records);
    }

    void refuses_strays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");

        QTest::newRow("LF record end")
            << QByteArray("a\n") << u"LF without CR outside quotes at byte 1"_s;
        QTest::newRow("bare CR") << QByteArray("a\rb\r\n")
                                 << u"CR without LF outside quotes at byte 1"_s;
        // Offsets count from 0. The first record fills bytes 0 to 4 and c is byte 5, so 6 is the
        // end of the input.
        QTest::newRow("no record end")
            << QByteArray("a,b\r\nc") << u"last record without CR LF at byte 6"_s;
        QTest::newRow("quote in a bare field")
            << QByteArray("a\"b\r\n") << u"quote inside a bare field at byte 1"_s;
        QTest::newRow("text after a closing quote")
            << QByteArray("\"a,\"b\r\n") << u"text after a closing quote at byte 4"_s;
        QTest::newRow("needless quotes")
            << QByteArray("x,\"ab\"\r\n") << u"quotes around a field that needs none at byte 2"_s;
        QTest::newRow("empty quotes")
            << QByteArray("\"\"\r\n") << u"quotes around a field that needs none at byte 0"_s;
        // Reported at the opening quote, byte 2, not at the end where the reader ran out of input.
        QTest::newRow("quote never closed")
            << QByteArray("a,\"b,\r\n") << u"quoted field never closed at byte 2"_s;
    }

    void refuses_strays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);

        QCOMPARE(read_strict_csv(bytes).error, error);
    }
};

VELMORA_TEST_MAIN(TestStrictCsv, QCoreApplication)
#include "tst_strict_csv.moc"
