#include "log_lines.h"
#include "log_view.h"
#include "test_main.h"
#include "window_texts.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The n-th line of a flood, a warning every seventh.
QString line_of(int n)
{
    return u"[12:00:00] [STRONA %1] linia"_s.arg(n);
}

QColor colour_of(int n)
{
    return n % 7 == 3 ? PURPLE : GREEN;
}

QList<LogLine> lines_of(const QList<std::pair<QString, QColor>> &lines)
{
    QList<LogLine> expected;
    for (const auto &[text, colour] : lines)
        expected.append({ text, colour });
    return expected;
}

} // namespace

// The view shows its lines in batches, once per turn of the event loop. What a user sees
// must not change for it: every line, in order, in its colour, formatted as QTextEdit::append
// formats a line of text.
class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    void batches_look_like_lines_appended_one_by_one()
    {
        const QList<std::pair<QString, QColor>> lines {
            { u"=== Łączę z domeną: https://sklep.example.com/api ==="_s, GREEN },
            { u"[12:00:00] [STRONA 0] ⚠️ BŁĄD 429 (Próba 1/15)."_s, PURPLE },
            { u"  leading blanks & <not a tag"_s, PURPLE },
            { QString(), GREEN },
            { u"[12:00:01] [STRONA 0] SUKCES | Czas: 0.01s | Prod: 1"_s, GREEN },
        };
        QTextEdit area;
        auto *view = new LogView(&area);
        QTextEdit one_by_one;
        for (const auto &[text, colour] : lines) {
            one_by_one.setTextColor(colour);
            one_by_one.append(text);
            view->append(text, colour);
        }
        QTRY_COMPARE(area.document()->blockCount(), one_by_one.document()->blockCount());
        QCOMPARE(area.toHtml(), one_by_one.toHtml());
        QCOMPARE(area.textColor(), one_by_one.textColor());
    }

    void lines_wait_for_the_next_turn()
    {
        QTextEdit area;
        auto *view = new LogView(&area);
        QSignalSpy shown(view, &LogView::lines_shown);
        view->append(u"pierwsza"_s, GREEN);
        view->append(u"druga"_s, PURPLE);
        QVERIFY(area.document()->isEmpty());
        QVERIFY(shown.wait());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(log_lines(area), lines_of({ { u"pierwsza"_s, GREEN }, { u"druga"_s, PURPLE } }));
    }

    // The next turn shows only what came after: nothing twice, nothing lost.
    void show_all_shows_the_waiting_lines_at_once()
    {
        QTextEdit area;
        auto *view = new LogView(&area);
        QSignalSpy shown(view, &LogView::lines_shown);
        view->append(u"a"_s, GREEN);
        view->append(u"b"_s, PURPLE);
        view->show_all();
        QCOMPARE(shown.count(), 1);
        QCOMPARE(log_lines(area), lines_of({ { u"a"_s, GREEN }, { u"b"_s, PURPLE } }));
        view->append(u"c"_s, GREEN);
        QVERIFY(shown.wait());
        QCOMPARE(log_lines(area),
                 lines_of({ { u"a"_s, GREEN }, { u"b"_s, PURPLE }, { u"c"_s, GREEN } }));
    }

    void clear_drops_the_waiting_lines()
    {
        QTextEdit area;
        auto *view = new LogView(&area);
        view->append(u"poprzedni przebieg"_s, GREEN);
        view->show_all();
        view->append(u"jeszcze czeka"_s, PURPLE);
        view->clear();
        QVERIFY(area.document()->isEmpty());
        QSignalSpy shown(view, &LogView::lines_shown);
        view->append(u"nowy przebieg"_s, GREEN);
        QVERIFY(shown.wait());
        QCOMPARE(log_lines(area), lines_of({ { u"nowy przebieg"_s, GREEN } }));
    }

    // More lines than one slice's budget lays out: they are shown over several turns, the
    // loop serving its timers in between, and at the end every line is there in order.
    void a_flood_is_shown_in_slices_that_leave_the_loop_free()
    {
        constexpr int count = 20'000;
        QTextEdit area;
        auto *view = new LogView(&area);
        QSignalSpy shown(view, &LogView::lines_shown);
        int turns_while_showing = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, [&] {
            if (!shown.isEmpty() && area.document()->blockCount() < count)
                ++turns_while_showing;
        });
        heartbeat.start(0);
        for (int n = 0; n < count; ++n)
            view->append(line_of(n), colour_of(n));
        QTRY_COMPARE_WITH_TIMEOUT(area.document()->blockCount(), count, 60'000);
        QVERIFY(shown.count() > 1);
        QVERIFY(turns_while_showing > 0);
        const QList<LogLine> lines = log_lines(area);
        for (int n = 0; n < count; ++n) {
            QCOMPARE(lines[n].text, line_of(n));
            QCOMPARE(lines[n].colour, colour_of(n));
        }
    }

    void append_at_once_follows_the_waiting_lines_data()
    {
        QTest::addColumn<bool>("scrolled_up");
        QTest::newRow("scrolled up: stays where it is") << true;
        QTest::newRow("at the end: follows it") << false;
    }

    void append_at_once_follows_the_waiting_lines()
    {
        QFETCH(bool, scrolled_up);
        QTextEdit area;
        area.resize(300, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto *view = new LogView(&area);
        for (int n = 0; n < 200; ++n)
            view->append(line_of(n), GREEN);
        view->show_all();
        QScrollBar *bar = area.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(scrolled_up ? 0 : bar->maximum());

        view->append(u"czekająca"_s, PURPLE);
        view->append_at_once(u"[ERROR] błąd"_s, RED);
        const QList<LogLine> lines = log_lines(area);
        QCOMPARE(lines.size(), 202);
        QCOMPARE(lines[200], (LogLine { u"czekająca"_s, PURPLE }));
        QCOMPARE(lines[201], (LogLine { u"[ERROR] błąd"_s, RED }));
        QCOMPARE(bar->value(), scrolled_up ? 0 : bar->maximum());
    }
};

VELMORA_TEST_MAIN(TestLogView, QApplication)
#include "tst_log_view.moc"
