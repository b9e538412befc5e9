#include "parser_pool.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

#include <simdjson.h>

#include <future>

namespace {

constexpr size_t MIB = size_t(1024) * 1024;

bool ended(const std::future<void> &work)
{
    // A zero timeout only polls, so the test thread never blocks here.
    return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

class TestParserPool : public QObject
{
    Q_OBJECT

private slots:
    // With every parser lent, a worker waits; the parser given back goes to it.
    void a_waiting_worker_gets_the_parser_given_back()
    {
        ParserPool pool(1);
        std::promise<void> lent;
        std::promise<void> give_back;
        std::future<void> first = std::async(std::launch::async, [&] {
            const ParserPool::Lease lease = pool.borrow(100);
            lent.set_value();
            give_back.get_future().wait();
        });
        // The second worker may start only once the parser is lent, or it could get it without
        // waiting.
        lent.get_future().wait();
        std::future<void> second = std::async(
            std::launch::async, [&] { const ParserPool::Lease lease = pool.borrow(100); });
        QTRY_COMPARE(pool.waiting(), 1);
        QVERIFY(!ended(second));
        give_back.set_value();
        QTRY_VERIFY(ended(second));
        first.get();
        second.get();
    }

    // A parser lent has room for its document. It keeps its buffers for the next document
    // unless they grew far beyond it, or past what is worth keeping idle; a document larger than
    // its room grows it.
    void what_a_parser_keeps_data()
    {
        QTest::addColumn<size_t>("grown_for");
        QTest::addColumn<size_t>("next_document");
        QTest::addColumn<bool>("kept");

        QTest::newRow("a similar document") << 1 * MIB << size_t(600'000) << true;
        QTest::newRow("the same document") << 1 * MIB << 1 * MIB << true;
        QTest::newRow("a far smaller document") << 1 * MIB << size_t(100'000) << false;
        QTest::newRow("a larger document") << 1 * MIB << 2 * MIB << false;
        QTest::newRow("grown past what is kept") << 32 * MIB << 20 * MIB << false;
    }

    void what_a_parser_keeps()
    {
        QFETCH(size_t, grown_for);
        QFETCH(size_t, next_document);
        QFETCH(bool, kept);

        ParserPool pool(1);
        size_t grown_capacity = 0;
        {
            const ParserPool::Lease lease = pool.borrow(grown_for);
            QCOMPARE_GE(lease->capacity(), grown_for);
            grown_capacity = lease->capacity();
        }
        const ParserPool::Lease lease = pool.borrow(next_document);
        QCOMPARE_GE(lease->capacity(), next_document);
        QCOMPARE(lease->capacity() == grown_capacity, kept);
    }
};

VELMORA_TEST_MAIN(TestParserPool, QCoreApplication)
#include "tst_parser_pool.moc"
