#include "byte_scan.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

#include <string_view>

class TestByteScan : public QObject
{
    Q_OBJECT

private slots:
    // Sixteen bytes are looked at at once and their lane counts added up every 255 blocks: a
    // byte must count in any place of a block, in the tail, and past a lane's 255th hit.
    void counts_each_set_in_one_pass_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("brackets");
        QTest::addColumn<int>("separators");

        QTest::newRow("empty") << QByteArray() << 0 << 0;
        QTest::newRow("tail only") << QByteArray("{a:[b,") << 2 << 2;
        for (const int place : { 0, 1, 15, 16, 17, 31, 32, 40 }) {
            QByteArray text(41, 'x');
            text[place] = '{';
            text[40 - place] = ':';
            QTest::addRow("one of each, the bracket at %d", place) << text << 1 << 1;
        }
        // 256 blocks of hits in every lane: a lane that held them all would wrap to 0.
        QTest::newRow("every byte a bracket, past a lane's range")
            << QByteArray(16 * 256 + 5, '[') << 16 * 256 + 5 << 0;
        QByteArray alternating;
        for (int i = 0; i < 16 * 600; ++i)
            alternating += i % 2 ? ',' : '{';
        QTest::newRow("alternating sets, past a lane's range")
            << alternating << 16 * 300 << 16 * 300;
        QTest::newRow("bytes of neither set") << QByteArray("]}\"x \t\n;.") << 0 << 0;
    }

    void counts_each_set_in_one_pass()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, brackets);
        QFETCH(int, separators);

        const std::string_view view(text.constData(), size_t(text.size()));
        const auto [counted_brackets, counted_separators]
            = count_each(view, ByteSet<'[', '{'> {}, ByteSet<',', ':'> {});
        QCOMPARE(counted_brackets, size_t(brackets));
        QCOMPARE(counted_separators, size_t(separators));
        QCOMPARE((count_bytes<'[', '{'>(view)), size_t(brackets));
    }
};

VELMORA_TEST_MAIN(TestByteScan, QCoreApplication)
#include "tst_byte_scan.moc"
