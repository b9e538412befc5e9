/*
 * Checks how plan_pages() judges the answer of the page-count probe, from a table in which each
 * row gives a value and the kind, page count and shown text expected for it. A value comes either
 * as a plain integer or text, or as JSON text kept as it was written. The spelling matters: -1 and
 * 0 are recognised in each spelling listed, while 5.0 is refused although it is whole.
 */
#include "page_plan.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using Kind = PagePlan::Kind;

Q_DECLARE_METATYPE(CellValue)

class TestPagePlan : public QObject
{
    Q_OBJECT

private slots:
    void interprets_the_probe_answer_data()
    {
        QTest::addColumn<CellValue>("value");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("pages");
        QTest::addColumn<QString>("text");

        const auto json = [](const QString &text) {
            return CellValue(JsonText { text });
        };
        // This is 2^63, or 9223372036854775808. The sum is done in quint64, since adding 1 in
        // qint64 would overflow.
        const quint64 beyond_qint64 = quint64(std::numeric_limits<qint64>::max()) + 1;

        QTest::newRow("-1") << CellValue(qint64(-1)) << Kind::ConnectionError << qint64(0)
                            << u"-1"_s;
        QTest::newRow("-1.0") << json(u"-1.0"_s) << Kind::ConnectionError << qint64(0) << u"-1.0"_s;
        QTest::newRow("-1e0") << json(u"-1e0"_s) << Kind::ConnectionError << qint64(0) << u"-1e0"_s;
        QTest::newRow("0") << CellValue(qint64(0)) << Kind::NoProducts << qint64(0) << u"0"_s;
        QTest::newRow("0.0") << json(u"0.0"_s) << Kind::NoProducts << qint64(0) << u"0.0"_s;
        QTest::newRow("-0.0") << json(u"-0.0"_s) << Kind::NoProducts << qint64(0) << u"-0.0"_s;
        QTest::newRow("3") << CellValue(qint64(3)) << Kind::Pages << qint64(3) << u"3"_s;
        QTest::newRow("3 unsigned") << CellValue(quint64(3)) << Kind::Pages << qint64(3) << u"3"_s;
        QTest::newRow("-3") << CellValue(qint64(-3)) << Kind::Pages << qint64(-3) << u"-3"_s;
        QTest::newRow("5.0") << json(u"5.0"_s) << Kind::Unusable << qint64(0) << u"5.0"_s;
        QTest::newRow("2.5") << json(u"2.5"_s) << Kind::Unusable << qint64(0) << u"2.5"_s;
        QTest::newRow("1e2") << json(u"1e2"_s) << Kind::Unusable << qint64(0) << u"1e2"_s;
        // Text is not read as a number, even when it is all digits. The shown text keeps the
        // quotes, so "5" can be told from 5.
        QTest::newRow("text of digits")
            << CellValue(u"5"_s) << Kind::Unusable << qint64(0) << u"\"5\""_s;
        QTest::newRow("text -1") << CellValue(u"-1"_s) << Kind::Unusable << qint64(0)
                                 << u"\"-1\""_s;
        QTest::newRow("null") << CellValue() << Kind::Unusable << qint64(0) << u"null"_s;
        QTest::newRow("list") << json(u"[]"_s) << Kind::Unusable << qint64(0) << u"[]"_s;
        QTest::newRow("object") << json(u"{}"_s) << Kind::Unusable << qint64(0) << u"{}"_s;
        QTest::newRow("true") << json(u"true"_s) << Kind::Unusable << qint64(0) << u"true"_s;
        QTest::newRow("false") << json(u"false"_s) << Kind::Unusable << qint64(0) << u"false"_s;
        QTest::newRow("beyond qint64")
            << CellValue(beyond_qint64) << Kind::Unusable << qint64(0) << u"9223372036854775808"_s;
        QTest::newRow("whole, beyond 64 bits") << json(u"18446744073709551616"_s) << Kind::Unusable
                                               << qint64(0) << u"18446744073709551616"_s;
        // A whole number below the qint64 range is clamped to the lowest qint64 and stays a page
        // count, as -3 does, whereas one above the range is refused.
        QTest::newRow("whole, below 64 bits: no page")
            << json(u"-9223372036854775809"_s) << Kind::Pages << std::numeric_limits<qint64>::min()
            << u"-9223372036854775809"_s;
        QTest::newRow("past any double")
            << json(u"1e400"_s) << Kind::Unusable << qint64(0) << u"1e400"_s;
        // The right-to-left override and the escape character must come out as six visible
        // characters each. The expected value is a raw literal, so its backslashes are real ones.
        QTest::newRow("text a terminal would obey, shown inert")
            << CellValue(u"\u202e5\u001b"_s) << Kind::Unusable << qint64(0)
            << uR"("\u202e5\u001b")"_s;
    }

    void interprets_the_probe_answer()
    {
        QFETCH(CellValue, value);
        QFETCH(Kind, kind);
        QFETCH(qint64, pages);
        QFETCH(QString, text);

        const PagePlan count = plan_pages(value);
        QCOMPARE(count.kind, kind);
        QCOMPARE(count.pages, pages);
        QCOMPARE(count.text, text);
        // A failure message goes with Unusable and with no other kind: for Pages both sides are
        // true, for Unusable both are false.
        QCOMPARE(count.failure.isEmpty(), kind != Kind::Unusable);
    }
};

VELMORA_TEST_MAIN(TestPagePlan, QCoreApplication)
#include "tst_page_plan.moc"
