/*
 * Checks which recycled arrays PageBuffers hands out again and which it does not. Each test
 * recycles arrays of known capacity, calls take() and knows a reused one by that capacity or by
 * its address. In the sizes tried here, a kept array is handed on when it covers the request and
 * is at most twice as large.
 */
#include "guiless_test_main.h"
#include "page_buffers.h"

#include <QTest>

namespace {

constexpr qsizetype KIB = 1024;
constexpr qsizetype MIB = 1024 * KIB;

// Filling half the capacity makes the array non-empty without needing more room than was reserved.
QByteArray used_buffer(qsizetype capacity)
{
    QByteArray buffer;
    buffer.reserve(capacity);
    buffer.fill('x', capacity / 2);
    return buffer;
}

} // namespace

class TestPageBuffers : public QObject
{
    Q_OBJECT

private slots:
    void a_recycled_buffer_is_handed_on_empty()
    {
        PageBuffers buffers;
        QByteArray page = used_buffer(2 * MIB);
        const char *memory = page.constData();
        buffers.recycle(std::move(page));

        // 2,048 KiB lies between the 1,200 KiB asked and twice that, so the same memory has to
        // come back.
        const QByteArray taken = buffers.take(1200 * KIB);
        QCOMPARE(taken.constData(), memory);
        QVERIFY(taken.isEmpty());
        QCOMPARE(taken.capacity(), 2 * MIB);
    }

    void the_closest_fit_is_taken()
    {
        PageBuffers buffers;
        buffers.recycle(used_buffer(3 * MIB));
        buffers.recycle(used_buffer(2 * MIB));
        buffers.recycle(used_buffer(4 * MIB));

        QCOMPARE(buffers.take(2 * MIB).capacity(), 2 * MIB);
        QCOMPARE(buffers.take(2 * MIB).capacity(), 3 * MIB);
        // 4 MiB is exactly twice the request and still fits.
        QCOMPARE(buffers.take(2 * MIB).capacity(), 4 * MIB);
    }

    void released_buffers_are_not_handed_on()
    {
        PageBuffers buffers;
        buffers.recycle(used_buffer(2 * MIB));
        buffers.release_idle();
        QCOMPARE_NE(buffers.take(1 * MIB).capacity(), 2 * MIB);
    }

    // A buffer not handed on leaves take() to make a new one, of another capacity.
    void buffers_that_are_not_handed_on_data()
    {
        QTest::addColumn<qsizetype>("recycled");
        QTest::addColumn<qsizetype>("asked");
        QTest::addColumn<bool>("shared");

        // 100 KiB is within twice 60 KiB, and 9 MiB in the next row within twice 5 MiB, so only
        // the limits on what is kept can refuse them.
        QTest::newRow("too small to keep") << 100 * KIB << 60 * KIB << false;
        QTest::newRow("too large to keep") << 9 * MIB << 5 * MIB << false;
        QTest::newRow("over twice the request") << 4 * MIB << 1 * MIB << false;
        QTest::newRow("smaller than the request") << 1 * MIB << 2 * MIB << false;
        QTest::newRow("shared with another array") << 1 * MIB << 600 * KIB << true;
    }

    void buffers_that_are_not_handed_on()
    {
        QFETCH(qsizetype, recycled);
        QFETCH(qsizetype, asked);
        QFETCH(bool, shared);

        PageBuffers buffers;
        QByteArray page = used_buffer(recycled);
        // The copy shares its data with page, so reusing that memory would overwrite it.
        const QByteArray other = shared ? page : QByteArray();
        buffers.recycle(std::move(page));

        const QByteArray taken = buffers.take(asked);
        QCOMPARE_GE(taken.capacity(), asked);
        QCOMPARE_NE(taken.capacity(), recycled);
        if (shared)
            QCOMPARE(other, QByteArray(recycled / 2, 'x'));
    }

    void idle_buffers_are_bounded()
    {
        PageBuffers buffers;
        for (int i = 0; i < 20; ++i)
            buffers.recycle(used_buffer(8 * MIB));
        // A new buffer has room to spare, so that a kept one tells itself from it.
        std::vector<QByteArray> taken(20);
        for (QByteArray &buffer : taken)
            buffer = buffers.take(7 * MIB);
        // Of the 20 arrays, 16 are kept, 128 MiB in all; the other four requests get new ones.
        QCOMPARE(std::ranges::count_if(taken,
                                       [](const QByteArray &b) { return b.capacity() == 8 * MIB; }),
                 16);
    }
};

VELMORA_GUILESS_TEST_MAIN(TestPageBuffers)
#include "tst_page_buffers.moc"
