#include "console_lines.h"
#include "main_window.h"
#include "message_box_presser.h"
#include "widget_test_main.h"
#include "window_texts.h"

#include <QScrollBar>
#include <QTextEdit>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The line a thread sends as its n-th, a warning every seventh.
QString line_of(int thread, int n)
{
    return u"[12:00:00] [STRONA %1] linia %2"_s.arg(thread).arg(n);
}

bool is_warning(int n)
{
    return n % 7 == 3;
}

} // namespace

// The console shows a run's lines in batches, once per turn of the event loop. What a user
// sees must not change for it: every line, in order, in its colour, formatted as
// QTextEdit::append formats it, and the last one on screen when the end box opens.
class TestConsoleBatches : public QObject
{
    Q_OBJECT

private slots:
    void batches_look_like_lines_appended_one_by_one()
    {
        const QList<std::pair<QString, QColor>> lines {
            { u"=== Łączę z domeną: https://sklep.example.com/api ==="_s, GREEN },
            { u"[12:00:00] [STRONA 0] \u26A0\uFE0F BŁĄD 429 (Próba 1/15)."_s, PURPLE },
            { u"<b>bold</b> looks like rich text, as append takes it"_s, GREEN },
            { u"  leading blanks & <not a tag"_s, PURPLE },
            { QString(), GREEN },
            { u"[12:00:01] [STRONA 0] SUKCES | Czas: 0.01s | Prod: 1"_s, GREEN },
        };
        MainWindow window;
        // The window's style sheet gives its console a font of its own.
        window.log_area->ensurePolished();
        QTextEdit one_by_one;
        one_by_one.document()->setDefaultFont(window.log_area->document()->defaultFont());
        for (const auto &[text, colour] : lines) {
            one_by_one.setTextColor(colour);
            one_by_one.append(text);
            if (colour == GREEN)
                window.append_log(text);
            else
                window.append_warning(text);
        }
        QTRY_COMPARE(window.log_area->document()->blockCount(),
                     one_by_one.document()->blockCount());
        QCOMPARE(window.log_area->toHtml(), one_by_one.toHtml());
        QCOMPARE(window.log_area->textColor(), one_by_one.textColor());
    }

    // Queued from several threads at once, faster than any run sends them; the end comes last,
    // as a run's end signal does.
    void a_flood_of_lines_is_shown_whole_before_the_end_box()
    {
        constexpr int threads = 8;
        constexpr int per_thread = 2'000;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<ConsoleLine> at_end_box;
        bool end_in_view = false;
        MessageBoxPresser presser([&](const QMessageBox &) {
            at_end_box = console_lines(*window.log_area);
            const QScrollBar *bar = window.log_area->verticalScrollBar();
            end_in_view = bar->value() == bar->maximum();
        });
        {
            std::vector<std::jthread> senders;
            for (int t = 0; t < threads; ++t) {
                senders.emplace_back([&window, t] {
                    for (int n = 0; n < per_thread; ++n) {
                        const QString line = line_of(t, n);
                        QMetaObject::invokeMethod(
                            &window,
                            [&window, line, n] {
                                if (is_warning(n))
                                    window.append_warning(line);
                                else
                                    window.append_log(line);
                            },
                            Qt::QueuedConnection);
                    }
                });
            }
        }
        QMetaObject::invokeMethod(
            &window, [&window] { window.append_log(u"ostatnia linia"_s); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&window, &MainWindow::on_finished, Qt::QueuedConnection);
        QTRY_COMPARE(presser.count(), 1);

        QCOMPARE(at_end_box.size(), threads * per_thread + 1);
        QCOMPARE(at_end_box.last().text, u"ostatnia linia"_s);
        QVERIFY(end_in_view);
        // Each thread's lines in the order it sent them, each in the colour of its kind.
        std::vector<int> next(threads, 0);
        for (qsizetype i = 0; i + 1 < at_end_box.size(); ++i) {
            const ConsoleLine &line = at_end_box[i];
            const int thread = line.text.section(u' ', 2, 2).chopped(1).toInt();
            const int n = next[size_t(thread)]++;
            QCOMPARE(line.text, line_of(thread, n));
            QCOMPARE(line.colour, is_warning(n) ? PURPLE : GREEN);
        }
    }
};

VELMORA_WIDGET_TEST_MAIN(TestConsoleBatches)
#include "tst_console_batches.moc"
