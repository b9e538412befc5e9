#include "page_memory.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>

#include <future>
#include <map>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 KIB = 1024;
constexpr qint64 MIB = 1024 * KIB;

using Refusal = std::optional<QString>;

constexpr qint64 LIMIT = 8 * MIB;

// What a holder takes of the run's memory for the bytes it needs.
enum class Taken {
    Nothing,
    Needed,
    // More than it needs, for the growth to come, but no more than the limit leaves.
    MoreWithinLimit,
};

// A holder of exactly `bytes` of `memory`, which has room for them.
PageBuffer exactly(PageMemory &memory, qint64 bytes)
{
    PageBuffer buffer(memory);
    if (buffer.charge_up_to(bytes))
        qFatal("no room for %lld bytes", bytes);
    buffer.charge_down_to(bytes);
    return buffer;
}

// A buffer of `memory` that has touched `bytes` and holds them, as a page's body has.
PageBuffer used_buffer(PageMemory &memory, qsizetype bytes)
{
    PageBuffer buffer = exactly(memory, bytes);
    buffer.reserve(bytes);
    buffer.bytes().fill('x', bytes);
    return buffer;
}

const void *address(const PageBuffer &buffer)
{
    return buffer.bytes().constData();
}

// A charge_up_to() on a thread of its own, which may wait.
struct ChargeOnThread
{
    ChargeOnThread(PageBuffer &buffer, qint64 total,
                   PageBuffer::Wait wait = PageBuffer::Wait::ForRoom)
        : result(std::async(std::launch::async,
                            [&buffer, total, wait] { return buffer.charge_up_to(total, wait); }))
    { }
    bool ended() const
    {
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    std::future<Refusal> result;
};

} // namespace

class TestPageMemory : public QObject
{
    Q_OBJECT

private slots:
    // A run passes many times its limit through its buffers; each page's buffer serves the next
    // page, the last one to the end.
    void buffers_are_reused_for_the_whole_run_data()
    {
        QTest::addColumn<qsizetype>("page_bytes");
        QTest::addColumn<qsizetype>("next_page_bytes");

        QTest::newRow("pages of one size") << qsizetype(2 * MIB) << qsizetype(2 * MIB);
        QTest::newRow("a smaller next page") << qsizetype(3 * MIB) << qsizetype(2 * MIB);
        QTest::newRow("a slightly larger next page")
            << qsizetype(2 * MIB) << qsizetype(2 * MIB + 100'000);
    }

    void buffers_are_reused_for_the_whole_run()
    {
        QFETCH(qsizetype, page_bytes);
        QFETCH(qsizetype, next_page_bytes);

        PageMemory memory(16 * MIB);
        PageBuffer page = used_buffer(memory, page_bytes);
        const void *first = address(page);
        for (int written = 0; written < 100; ++written) {
            memory.recycle(std::move(page));
            page = PageBuffer(memory);
            page.reserve(next_page_bytes);
            QCOMPARE(address(page), first);
            QVERIFY(page.bytes().isEmpty());
            QCOMPARE(memory.in_use(), page.bytes().capacity());
            QCOMPARE(memory.idle_bytes(), 0);
        }
    }

    void the_closest_fit_is_taken()
    {
        PageMemory memory(64 * MIB);
        std::map<qsizetype, PageBuffer> pages;
        for (const qsizetype bytes : { 3 * MIB, 2 * MIB, 4 * MIB })
            pages[bytes] = used_buffer(memory, bytes);
        std::map<qsizetype, const void *> kept;
        for (auto &[bytes, page] : pages) {
            kept[bytes] = address(page);
            memory.recycle(std::move(page));
        }
        std::vector<PageBuffer> taken;
        for (const qsizetype expected : { 2 * MIB, 3 * MIB }) {
            taken.emplace_back(memory);
            taken.back().reserve(2 * MIB);
            QCOMPARE(address(taken.back()), kept[expected]);
        }
        // The last one is more than twice as large: a new buffer serves instead.
        taken.emplace_back(memory);
        taken.back().reserve(2 * MIB);
        QCOMPARE_NE(address(taken.back()), kept[4 * MIB]);
    }

    // A buffer not handed on leaves reserve() to make a new one, which holds nothing of the run
    // until it is used; a handed-on one holds what it kept.
    void buffers_that_are_not_handed_on_data()
    {
        QTest::addColumn<qsizetype>("recycled");
        QTest::addColumn<qsizetype>("asked");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<qint64>("held_by_others");
        QTest::addColumn<bool>("written");

        QTest::newRow("over twice the request") << 4 * MIB << 1 * MIB << false << qint64(0) << true;
        QTest::newRow("smaller than the request")
            << 1 * MIB << 2 * MIB << false << qint64(0) << true;
        QTest::newRow("shared with another array")
            << 1 * MIB << 600 * KIB << true << qint64(0) << true;
        // Its room to spare, untouched so far, would not fit beside the others' bytes.
        QTest::newRow("no room left to keep it")
            << 2 * MIB << 2 * MIB << false << LIMIT - 2 * MIB << true;
        // A failed attempt's buffer may be far larger than the pages (a bomb's): kept, it would
        // stay resident while nobody needs its room.
        QTest::newRow("let go of without being written")
            << 2 * MIB << 2 * MIB << false << qint64(0) << false;
    }

    void buffers_that_are_not_handed_on()
    {
        QFETCH(qsizetype, recycled);
        QFETCH(qsizetype, asked);
        QFETCH(bool, shared);
        QFETCH(qint64, held_by_others);
        QFETCH(bool, written);

        PageMemory memory(LIMIT);
        const PageBuffer others = exactly(memory, held_by_others);
        PageBuffer page = used_buffer(memory, recycled);
        const QByteArray copy = shared ? page.bytes() : QByteArray();
        if (written)
            memory.recycle(std::move(page));
        else
            page = PageBuffer();

        PageBuffer taken(memory);
        taken.reserve(asked);
        QCOMPARE_GE(taken.bytes().capacity(), asked);
        QCOMPARE(taken.charged(), 0);
        if (shared)
            QCOMPARE(copy, QByteArray(recycled, 'x'));
    }

    // Grown by small pieces or large ones, a buffer holds of its run what it covers, never
    // much more, and gives it all back.
    void a_buffer_grown_in_steps_holds_its_bytes_data()
    {
        QTest::addColumn<qint64>("piece");
        QTest::addColumn<qint64>("total");

        QTest::newRow("pieces of 16 KiB") << 16 * KIB << 3 * MIB;
        QTest::newRow("pieces of 700 KiB") << 700 * KIB << 3 * MIB;
        QTest::newRow("one piece") << 3 * MIB << 3 * MIB;
    }

    void a_buffer_grown_in_steps_holds_its_bytes()
    {
        QFETCH(qint64, piece);
        QFETCH(qint64, total);

        PageMemory memory(64 * MIB);
        {
            PageBuffer buffer(memory);
            for (qint64 covered = piece; covered <= total; covered += piece) {
                QCOMPARE(buffer.charge_up_to(covered), Refusal());
                QCOMPARE_GE(buffer.charged(), covered);
                QCOMPARE(memory.in_use(), buffer.charged());
            }
            QCOMPARE_LT(memory.in_use(), 2 * total);
        }
        QCOMPARE(memory.in_use(), 0);
    }

    // What is needed is taken at once when it fits, with more beyond it for the growth to come
    // when the room has it, never past the limit; a wait only while not even the needed bytes
    // fit, ending as soon as room is given back. A holder that may not wait (it holds a parser)
    // is refused where another would wait.
    void near_the_limit_data()
    {
        QTest::addColumn<qint64>("held_by_others");
        QTest::addColumn<qint64>("needed");
        QTest::addColumn<bool>("may_wait");
        QTest::addColumn<Taken>("taken");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("the exact bytes fit")
            << LIMIT - 100 << qint64(100) << true << Taken::Needed << false << QString();
        QTest::newRow("room to spare: more taken, within the limit")
            << 2 * MIB << qint64(100) << true << Taken::MoreWithinLimit << false << QString();
        QTest::newRow("room for one byte more than needed")
            << LIMIT - 101 << qint64(100) << true << Taken::Needed << false << QString();
        QTest::newRow("one byte short")
            << LIMIT - 99 << qint64(100) << true << Taken::Needed << true << QString();
        QTest::newRow("room to spare, for a holder that may not wait")
            << 2 * MIB << qint64(100) << false << Taken::MoreWithinLimit << false << QString();
        QTest::newRow("one byte short, for a holder that may not wait")
            << LIMIT - 99 << qint64(100) << false << Taken::Nothing << false
            << u"brak miejsca w limicie pamięci pobierania, 8 MiB na wszystkie strony naraz"_s;
    }

    void near_the_limit()
    {
        QFETCH(qint64, held_by_others);
        QFETCH(qint64, needed);
        QFETCH(bool, may_wait);
        QFETCH(Taken, taken);
        QFETCH(bool, waits);
        QFETCH(QString, refusal);

        PageMemory memory(LIMIT);
        PageBuffer others = exactly(memory, held_by_others);
        PageBuffer buffer(memory);
        ChargeOnThread charging(buffer, needed,
                                may_wait ? PageBuffer::Wait::ForRoom : PageBuffer::Wait::Never);
        // A failed check still ends the wait, so that the test ends.
        const auto release = qScopeGuard([&] { others = PageBuffer(); });
        if (waits) {
            QTRY_COMPARE(memory.waiting(), 1);
            QVERIFY(!charging.ended());
            others.charge_down_to(held_by_others - 1);
        }
        QTRY_VERIFY(charging.ended());
        QCOMPARE(charging.result.get(), refusal.isEmpty() ? Refusal() : Refusal(refusal));
        switch (taken) {
        case Taken::Nothing:
            QCOMPARE(buffer.charged(), 0);
            break;
        case Taken::Needed:
            QCOMPARE(buffer.charged(), needed);
            break;
        case Taken::MoreWithinLimit:
            QCOMPARE_GT(buffer.charged(), needed);
            QCOMPARE_LE(memory.in_use(), LIMIT);
            // Growth within what was taken asks the run for nothing more.
            QCOMPARE(buffer.charge_up_to(buffer.charged(), PageBuffer::Wait::Never), Refusal());
            QCOMPARE(memory.in_use(), held_by_others + buffer.charged());
            break;
        }
    }

    // Idle buffers count against the limit, and are freed for an answer that needs their room
    // and cannot use them: one that has bytes of its own, or needs less than a kept buffer holds.
    void idle_buffers_make_room_data()
    {
        QTest::addColumn<qsizetype>("own_bytes");
        QTest::addColumn<qint64>("needed");

        QTest::newRow("a buffer with bytes of its own") << qsizetype(1 * MIB) << 6 * MIB;
        QTest::newRow("a need below the kept buffer") << qsizetype(0) << 4 * MIB;
    }

    void idle_buffers_make_room()
    {
        QFETCH(qsizetype, own_bytes);
        QFETCH(qint64, needed);

        PageMemory memory(8 * MIB);
        memory.recycle(used_buffer(memory, 4 * MIB));
        QCOMPARE_GE(memory.idle_bytes(), 4 * MIB);
        PageBuffer buffer(memory);
        buffer.bytes().reserve(own_bytes);
        const void *own = address(buffer);
        QCOMPARE(buffer.charge_up_to(needed), Refusal());
        QCOMPARE(memory.idle_bytes(), 0);
        QCOMPARE(address(buffer), own);
    }

    // A kept buffer goes to the next answer, also one that waited for room: freed to make that
    // room, it would be mapped afresh for the answer at once. With room to spare it is left for
    // the answer's length to pick when that arrives.
    void a_kept_buffer_goes_to_the_next_answer_data()
    {
        QTest::addColumn<qint64>("held_by_others");
        QTest::addColumn<qint64>("held_after_wait");
        QTest::addColumn<bool>("taken_with_the_room");

        QTest::newRow("room to spare") << qint64(0) << qint64(0) << false;
        QTest::newRow("room at once, none to spare") << 3 * MIB << 3 * MIB << true;
        QTest::newRow("room after a wait") << LIMIT - 3 * MIB << 2 * MIB << true;
    }

    void a_kept_buffer_goes_to_the_next_answer()
    {
        QFETCH(qint64, held_by_others);
        QFETCH(qint64, held_after_wait);
        QFETCH(bool, taken_with_the_room);

        PageMemory memory(LIMIT);
        PageBuffer others = exactly(memory, held_by_others);
        PageBuffer page = used_buffer(memory, 2 * MIB);
        const void *kept = address(page);
        memory.recycle(std::move(page));
        PageBuffer next(memory);
        ChargeOnThread charging(next, 4 * MIB);
        const auto release = qScopeGuard([&] { others = PageBuffer(); });
        if (held_after_wait < held_by_others) {
            QTRY_COMPARE(memory.waiting(), 1);
            others.charge_down_to(held_after_wait);
        }
        QTRY_VERIFY(charging.ended());
        QCOMPARE(charging.result.get(), Refusal());
        QCOMPARE(address(next) == kept, taken_with_the_room);
        next.reserve(2 * MIB);
        QCOMPARE(address(next), kept);
        QCOMPARE(next.charged(), 4 * MIB);
        QCOMPARE(memory.idle_bytes(), 0);
    }

    // Freed for a buffer that still has to wait, kept buffers would only be held by it, counted
    // nowhere, while it waits.
    void a_waiting_buffer_leaves_kept_buffers_be()
    {
        PageMemory memory(LIMIT);
        PageBuffer others = exactly(memory, LIMIT - 3 * MIB);
        memory.recycle(used_buffer(memory, 2 * MIB));
        const qint64 kept = memory.idle_bytes();
        PageBuffer buffer(memory);
        ChargeOnThread charging(buffer, 4 * MIB);
        const auto release = qScopeGuard([&] { others = PageBuffer(); });
        QTRY_COMPARE(memory.waiting(), 1);
        QCOMPARE(memory.idle_bytes(), kept);
        others = PageBuffer();
        QTRY_VERIFY(charging.ended());
        QCOMPARE(charging.result.get(), Refusal());
    }

    // Room too small for the first waiter still lets a later, smaller one go on.
    void room_given_back_wakes_each_waiter_it_lets_go_on()
    {
        PageMemory memory(LIMIT);
        PageBuffer others = exactly(memory, LIMIT);
        PageBuffer large(memory);
        PageBuffer small(memory);
        ChargeOnThread large_grows(large, 6 * MIB);
        std::optional<ChargeOnThread> small_grows;
        const auto release = qScopeGuard([&] { others = PageBuffer(); });
        QTRY_COMPARE(memory.waiting(), 1);
        small_grows.emplace(small, 1 * MIB);
        QTRY_COMPARE(memory.waiting(), 2);
        others.charge_down_to(LIMIT - 2 * MIB);
        QTRY_VERIFY(small_grows->ended());
        QCOMPARE(small_grows->result.get(), Refusal());
        QVERIFY(!large_grows.ended());
        others = PageBuffer();
        QTRY_VERIFY(large_grows.ended());
        QCOMPARE(large_grows.result.get(), Refusal());
    }

    // An answer under way that waits holds a sender of the server; a request not yet sent holds
    // nothing. Room for one goes to the answer, though the request began to wait first.
    void room_goes_to_an_answer_under_way_first()
    {
        PageMemory memory(LIMIT);
        PageBuffer others = exactly(memory, LIMIT - 1 * MIB);
        PageBuffer request(memory);
        PageBuffer answer = exactly(memory, 1 * MIB);
        ChargeOnThread request_waits(request, 2 * MIB);
        std::optional<ChargeOnThread> answer_grows;
        const auto release = qScopeGuard([&] { others = PageBuffer(); });
        QTRY_COMPARE(memory.waiting(), 1);
        answer_grows.emplace(answer, 3 * MIB);
        QTRY_COMPARE(memory.waiting(), 2);
        others.charge_down_to(LIMIT - 3 * MIB);
        QTRY_VERIFY(answer_grows->ended());
        QCOMPARE(answer_grows->result.get(), Refusal());
        QVERIFY(!request_waits.ended());
        others = PageBuffer();
        QTRY_VERIFY(request_waits.ended());
        QCOMPARE(request_waits.result.get(), Refusal());
    }

    void a_buffer_larger_than_the_limit_is_refused_at_once()
    {
        PageMemory memory(8 * MIB);
        PageBuffer buffer(memory);
        QCOMPARE(buffer.charge_up_to(8 * MIB + 1),
                 u"ta odpowiedź potrzebuje więcej niż cały limit pamięci pobierania, 8 MiB"_s);
        QCOMPARE(memory.in_use(), 0);
    }

    void when_every_holder_waits_the_largest_gives_way_data()
    {
        QTest::addColumn<qint64>("first_holds");
        QTest::addColumn<qint64>("second_holds");

        QTest::newRow("the first holds more") << 4 * MIB << 3 * MIB;
        QTest::newRow("the second holds more") << 3 * MIB << 4 * MIB;
    }

    // Once every holder waits, none would ever give room back: the one holding the most is
    // given up, whenever it began, with the reason, and its room lets the other go on.
    void when_every_holder_waits_the_largest_gives_way()
    {
        QFETCH(qint64, first_holds);
        QFETCH(qint64, second_holds);

        std::stop_source stop;
        PageMemory memory(8 * MIB, stop.get_token());
        PageBuffer first(memory);
        QCOMPARE(first.charge_up_to(first_holds), Refusal());
        PageBuffer second(memory);
        QCOMPARE(second.charge_up_to(second_holds), Refusal());
        // Not waiting, this holder will give its room back in time: nobody gives way yet.
        PageBuffer written(memory);
        QCOMPARE(written.charge_up_to(1 * MIB), Refusal());

        ChargeOnThread first_grows(first, first_holds + 2 * MIB);
        ChargeOnThread second_grows(second, second_holds + 2 * MIB);
        // When a check fails, the waiters would otherwise keep the test from ending.
        const auto end_waits = qScopeGuard([&] { stop.request_stop(); });
        QTRY_COMPARE(memory.waiting(), 2);
        written = PageBuffer();
        const bool first_is_largest = first_holds > second_holds;
        ChargeOnThread &largest_grows = first_is_largest ? first_grows : second_grows;
        ChargeOnThread &other_grows = first_is_largest ? second_grows : first_grows;
        QTRY_VERIFY(largest_grows.ended());
        QCOMPARE(largest_grows.result.get(),
                 u"wszystkie pobierane strony czekały na miejsce w limicie pamięci pobierania, "
                 u"8 MiB; ta, największa, ustąpiła innym"_s);
        QVERIFY(!other_grows.ended());
        (first_is_largest ? first : second) = PageBuffer();
        QTRY_VERIFY(other_grows.ended());
        QCOMPARE(other_grows.result.get(), Refusal());
    }

    void a_stop_ends_the_wait()
    {
        std::stop_source stop;
        PageMemory memory(8 * MIB, stop.get_token());
        PageBuffer others(memory);
        QCOMPARE(others.charge_up_to(8 * MIB), Refusal());
        PageBuffer buffer(memory);
        ChargeOnThread charging(buffer, 1);
        QTRY_COMPARE(memory.waiting(), 1);
        stop.request_stop();
        QTRY_VERIFY(charging.ended());
        QCOMPARE(charging.result.get(), u"pobieranie zatrzymano"_s);
    }
};

VELMORA_TEST_MAIN(TestPageMemory, QCoreApplication)
#include "tst_page_memory.moc"
