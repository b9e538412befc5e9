#include "log_lines.h"
#include "main_window.h"
#include "message_box_presser.h"
#include "test_main.h"
#include "window_texts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Serves both to find the title in the layout and as the expected caption, so a changed title
// makes form_items() come back empty.
const QString TITLE_TEXT = u"API DOWNLOADER & ANTI-BAN MONITOR"_s;

// Null when the central widget's layout is not a QVBoxLayout; the construction test checks this
// before going on.
QVBoxLayout *window_layout(const MainWindow &window)
{
    return qobject_cast<QVBoxLayout *>(window.centralWidget()->layout());
}

// Index of the title in the window's layout; only the branding bar may stand before it.
int title_index(const QVBoxLayout &layout)
{
    for (int i = 0; i < layout.count(); ++i) {
        // An item that holds a nested layout or a spacer has no widget, and the cast of null gives
        // null, so such items are passed over.
        auto *label = qobject_cast<QLabel *>(layout.itemAt(i)->widget());
        if (label && label->text() == TITLE_TEXT)
            return i;
    }
    // form_items() turns this into an empty list, as its loop needs an index of at least 0.
    return -1;
}

// The form's items, the title first and the log view last.
QList<QLayoutItem *> form_items(const MainWindow &window)
{
    QVBoxLayout *layout = window_layout(window);
    QList<QLayoutItem *> items;
    // With a branding bar at index 0 and the title at 1, a layout of ten items gives nine, so the
    // tests can use the same positions with or without the bar.
    for (int i = title_index(*layout); i >= 0 && i < layout->count(); ++i)
        items.append(layout->itemAt(i));
    return items;
}

// Records which widgets change their enabled state, in order.
class EnabledChangeRecorder : public QObject
{
public:
    explicit EnabledChangeRecorder(const QList<QWidget *> &widgets)
    {
        // Qt sends EnabledChange to the widget whose state changed, so a filter on each one sees
        // the changes in the order they are made.
        for (QWidget *widget : widgets)
            widget->installEventFilter(this);
    }
    QList<QObject *> order;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event only on a real change; setting a state the widget already has
        // records nothing.
        if (event->type() == QEvent::EnabledChange)
            order.append(watched);
        // False lets the event go on to the widget, which still has to repaint itself.
        return false;
    }
};

// The line a thread sends as its n-th, a warning every seventh.
QString line_of(int thread, int n)
{
    // Thread 5 and n 10 give "[12:00:00] [STRONA 5] linia 10"; the flood test reads the thread
    // back from the third word, so the blanks matter.
    return u"[12:00:00] [STRONA %1] linia %2"_s.arg(thread).arg(n);
}

bool is_warning(int n)
{
    // True for 3, 10, 17 and so on, which mixes both kinds of line within each thread.
    return n % 7 == 3;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void construction_lays_out_the_form_in_order()
    {
        MainWindow window;
        QCOMPARE(window.windowTitle(), u"Velmora API Downloader"_s);
        QCOMPARE(window.geometry(), QRect(100, 100, 900, 750));
        // Comparing the meta-object by address demands a plain QWidget; a subclass with its own
        // Q_OBJECT would pass a qobject_cast but not this.
        QCOMPARE(window.centralWidget()->metaObject(), &QWidget::staticMetaObject);
        QVBoxLayout *layout = window_layout(window);
        QVERIFY(layout);
        QCOMPARE(layout->spacing(), 15);
        QCOMPARE(layout->contentsMargins(), QMargins(25, 25, 25, 25));
        // QMainWindow's menuBar() and statusBar() create the bar when there is none, so asking
        // through them would make the very thing whose absence is checked.
        QVERIFY(window.menuWidget() == nullptr);
        QVERIFY(window.findChild<QStatusBar *>() == nullptr);
        QVERIFY(window.findChildren<QToolBar *>().isEmpty());

        const int title_at = title_index(*layout);
        // The title comes first, or second behind the branding bar.
        QVERIFY(title_at == 0 || title_at == 1);
        const QList<QLayoutItem *> items = form_items(window);
        QCOMPARE(items.size(), 9);
        QVERIFY(qobject_cast<QLabel *>(items[0]->widget()));
        QVERIFY(qobject_cast<QLabel *>(items[1]->widget()));
        QCOMPARE(items[2]->widget(), window.domain_input);
        QVERIFY(qobject_cast<QLabel *>(items[3]->widget()));
        QCOMPARE(items[4]->widget(), window.key_input);
        // The workers row is a nested layout, so this item has a layout() where the others have a
        // widget().
        auto *h_layout = qobject_cast<QHBoxLayout *>(items[5]->layout());
        QVERIFY(h_layout);
        QCOMPARE(items[6]->widget(), window.start_btn);
        QVERIFY(qobject_cast<QLabel *>(items[7]->widget()));
        QCOMPARE(items[8]->widget(), window.log_area);
        // Starts at the title, so the branding bar may have a stretch or alignment of its own.
        for (int i = title_at; i < layout->count(); ++i) {
            QCOMPARE(layout->stretch(i), 0);
            QCOMPARE(layout->itemAt(i)->alignment(), Qt::Alignment());
        }
        QCOMPARE(qobject_cast<QLabel *>(items[0]->widget())->alignment(), Qt::AlignCenter);

        QCOMPARE(h_layout->count(), 3);
        auto *worker_label = qobject_cast<QLabel *>(h_layout->itemAt(0)->widget());
        QVERIFY(worker_label);
        QCOMPARE(worker_label->text(), u"Liczba Workerów:"_s);
        QCOMPARE(h_layout->itemAt(1)->widget(), window.workers_spin);
        // The spacer takes the spare width, which keeps the label and the spin box together at the
        // left.
        QVERIFY(h_layout->itemAt(2)->spacerItem());
        QCOMPARE(h_layout->itemAt(2)->expandingDirections(), Qt::Horizontal);
    }

    void captions_data()
    {
        // The position in form_items(), counted from the title and not from the top of the layout.
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("text");
        QTest::newRow("title") << 0 << TITLE_TEXT;
        QTest::newRow("domain label") << 1 << u"Domena sklepu (np. sklep.example.com):"_s;
        QTest::newRow("key label") << 3 << u"X-API-KEY:"_s;
        QTest::newRow("console label") << 7 << u"Centrum dowodzenia (Logi):"_s;
    }

    void captions()
    {
        QFETCH(int, item);
        QFETCH(QString, text);
        MainWindow window;
        auto *label = qobject_cast<QLabel *>(form_items(window).value(item)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), text);
    }

    void fields_start_idle_with_their_defaults()
    {
        MainWindow window;
        QCOMPARE(window.domain_input->text(), u"sklep.example.com"_s);
        QCOMPARE(window.domain_input->placeholderText(),
                 u"Wpisz samą domenę, np. mojsklep.example.com"_s);
        // The key starts empty while the domain has a default, so the first click lacks only the
        // key.
        QCOMPARE(window.key_input->text(), QString());
        QCOMPARE(window.key_input->echoMode(), QLineEdit::Password);
        QCOMPARE(window.workers_spin->minimum(), 1);
        QCOMPARE(window.workers_spin->maximum(), 200);
        QCOMPARE(window.workers_spin->value(), 20);
        // Equal minimum and maximum widths fix the spin box at 100 pixels.
        QCOMPARE(window.workers_spin->minimumWidth(), 100);
        QCOMPARE(window.workers_spin->maximumWidth(), 100);
        QCOMPARE(window.start_btn->text(), START_TEXT);
        QCOMPARE(window.start_btn->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(window.log_area->isReadOnly());
        QVERIFY(window.log_area->document()->isEmpty());
        QVERIFY(!window.thread);
        const QList<QWidget *> controls { window.start_btn, window.domain_input, window.key_input,
                                          window.workers_spin };
        for (QWidget *control : controls)
            QVERIFY(control->isEnabled());
    }

    void ui_lock_switches_the_form_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("button_text");
        QTest::newRow("locked for a run") << true << BUSY_TEXT;
        QTest::newRow("unlocked after it") << false << START_TEXT;
    }

    void ui_lock_switches_the_form()
    {
        QFETCH(bool, locked);
        QFETCH(QString, button_text);
        MainWindow window;
        // Starts from the opposite state, so that every control has to change. In the unlocked row
        // a new window is already enabled, and without this the recorder would see no events.
        window.ui_lock(!locked);
        const QList<QWidget *> controls { window.start_btn, window.domain_input, window.key_input,
                                          window.workers_spin };
        EnabledChangeRecorder recorder(controls);
        window.ui_lock(locked);
        // Demands one change for each control in this order, the button first; a second change of
        // the same control would fail too.
        QCOMPARE(recorder.order, QList<QObject *>(controls.begin(), controls.end()));
        for (QWidget *control : controls)
            QCOMPARE(control->isEnabled(), !locked);
        QCOMPARE(window.start_btn->text(), button_text);
        // The console stays enabled in both states, so the log can be scrolled and copied during a
        // run.
        QVERIFY(window.log_area->isEnabled());
    }

    void first_click_without_a_key_asks_for_it()
    {
        MainWindow window;
        window.append_log(u"earlier line"_s);
        // Has to exist before the click, since the box is expected to be answered by the time
        // click() returns.
        MessageBoxPresser presser;
        window.start_btn->click();
        QCOMPARE(presser.count(), 1);
        const MessageBoxPresser::Box box = presser.boxes().first();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, u"Błąd"_s);
        QCOMPARE(box.text, u"Podaj domenę i Klucz API!"_s);
        QCOMPARE(box.text_format, Qt::PlainText);
        QCOMPARE(box.parent, &window);
        QCOMPARE(box.buttons, QMessageBox::Ok);
        QVERIFY(!window.thread);
        QVERIFY(window.start_btn->isEnabled());
        QCOMPARE(window.start_btn->text(), START_TEXT);
        // A refused start neither clears the console nor adds a line to it.
        QCOMPARE(window.log_area->toPlainText(), u"earlier line"_s);
    }

    void enter_in_a_field_starts_nothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::newRow("return in the domain field") << u"domain"_s << int(Qt::Key_Return);
        QTest::newRow("enter in the domain field") << u"domain"_s << int(Qt::Key_Enter);
        QTest::newRow("return in the key field") << u"key"_s << int(Qt::Key_Return);
    }

    void enter_in_a_field_starts_nothing()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A closed loopback port, should a run start after all.
        window.domain_input->setText(u"127.0.0.1:9"_s);
        // With the domain and key both filled in, a start set off by the key press would get past
        // the missing key box and show up in window.thread.
        window.key_input->setText(u"klucz"_s);
        MessageBoxPresser presser;
        QLineEdit *input = field == u"domain"_s ? window.domain_input : window.key_input;
        input->setFocus();
        QTest::keyClick(input, Qt::Key(key));
        QVERIFY(!window.thread);
        QCOMPARE(presser.count(), 0);
        QVERIFY(window.start_btn->isEnabled());
    }

    void lines_take_the_colour_of_their_kind()
    {
        MainWindow window;
        MessageBoxPresser presser;
        const QString page_failure = u"[12:00:00] [STRONA 3] ❌ PORAŻKA. Błąd: HTTP 500"_s;
        window.append_log(u"=== zwykła linia ==="_s);
        window.append_warning(u"[12:00:00] [STRONA 3] ⚠️ BŁĄD 429"_s);
        window.append_log(page_failure);
        window.on_error(u"Błąd zapisu: dysk pełny"_s);

        const QList<LogLine> lines = log_lines(*window.log_area);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0].colour, GREEN);
        QCOMPARE(lines[1].colour, PURPLE);
        QCOMPARE(lines[2].text, page_failure);
        QCOMPARE(lines[2].colour, GREEN);
        QCOMPARE(lines[3].text, u"[ERROR] Błąd zapisu: dysk pełny"_s);
        QCOMPARE(lines[3].colour, RED);
    }

    // The run's failure message as it is, whatever it holds.
    void error_box_opens_before_the_red_line()
    {
        const QString msg = u"Błąd połączenia! Sprawdź domenę i klucz."_s;
        MainWindow window;
        window.ui_lock(true);
        window.append_log(u"=== pierwsza linia ==="_s);
        struct Behind
        {
            bool form_enabled;
            QString button_text;
            QString last_line;
        };
        QList<Behind> behind;
        MessageBoxPresser presser([&](const QMessageBox &) {
            behind.append({ window.start_btn->isEnabled(), window.start_btn->text(),
                            log_lines(*window.log_area).last().text });
        });
        window.on_error(msg);

        QCOMPARE(presser.count(), 2);
        const MessageBoxPresser::Box error_box = presser.boxes()[0];
        QCOMPARE(error_box.icon, QMessageBox::Critical);
        QCOMPARE(error_box.title, u"Błąd"_s);
        QCOMPARE(error_box.text, msg);
        QCOMPARE(error_box.text_format, Qt::PlainText);
        QCOMPARE(error_box.parent, &window);
        QCOMPARE(error_box.buttons, QMessageBox::Ok);
        QVERIFY(!behind[0].form_enabled);
        QCOMPARE(behind[0].button_text, BUSY_TEXT);
        QCOMPARE(behind[0].last_line, u"=== pierwsza linia ==="_s);

        const MessageBoxPresser::Box end_box = presser.boxes()[1];
        QCOMPARE(end_box.icon, QMessageBox::Information);
        QCOMPARE(end_box.title, u"Koniec"_s);
        QCOMPARE(end_box.text, u"Velmora zakończyła pobieranie."_s);
        QCOMPARE(end_box.text_format, Qt::PlainText);
        QCOMPARE(end_box.parent, &window);
        QCOMPARE(end_box.buttons, QMessageBox::Ok);
        QVERIFY(behind[1].form_enabled);
        QCOMPARE(behind[1].button_text, START_TEXT);
        QCOMPARE(behind[1].last_line, u"[ERROR] "_s + msg);
    }

    void only_run_lines_scroll_to_the_end_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("scrolls_to_end");
        QTest::newRow("normal line") << u"normal"_s << true;
        QTest::newRow("warning line") << u"warning"_s << true;
        QTest::newRow("error line") << u"error"_s << false;
    }

    void only_run_lines_scroll_to_the_end()
    {
        QFETCH(QString, kind);
        QFETCH(bool, scrolls_to_end);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Enough lines to overflow the view, as the check of the bar's maximum confirms.
        for (int i = 0; i < 200; ++i)
            window.append_log(u"linia %1"_s.arg(i));
        // A run's lines are shown over turns of the event loop, a slice of time each; on a slow
        // machine the first slices leave lines waiting, whose showing would scroll back down.
        QTRY_COMPARE(window.log_area->document()->blockCount(), 200);
        QScrollBar *bar = window.log_area->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // Moves the view to the top, so that a jump to the end can be told from staying put.
        bar->setValue(0);

        MessageBoxPresser presser;
        if (kind == u"normal"_s)
            window.append_log(u"nowa linia"_s);
        else if (kind == u"warning"_s)
            window.append_warning(u"nowe ostrzeżenie"_s);
        else
            window.on_error(u"błąd"_s);
        // Run lines may be shown in a later turn of the event loop, so their scrolling is waited
        // for; the error line must leave the view at the top when on_error() returns.
        if (scrolls_to_end)
            QTRY_COMPARE(bar->value(), bar->maximum());
        else
            QCOMPARE(bar->value(), 0);
    }

    // A shop's server may put markup into what reaches the window, as the page count or an
    // answer's reason: the console and the error box show it as typed, and load nothing.
    void server_text_shows_as_typed_data()
    {
        QTest::addColumn<QString>("text");
        // An image loader that followed this path would never reach the end of the file.
        QTest::newRow("tags and an image") << u"<b>x</b><img src=\"file:///dev/zero\">"_s;
        QTest::newRow("entities among tags") << u"Tom &amp; Jerry <i>&#65; &nbsp;</i>"_s;
        // Read as HTML, this would show as "<b>pogrubione</b>", so decoding the entities once is
        // enough to fail the row.
        QTest::newRow("an escaped tag") << u"&lt;b&gt;pogrubione&lt;/b&gt;"_s;
        QTest::newRow("a whole document")
            << u"<!DOCTYPE html><html><body><p>akapit</p></body></html>"_s;
        // HTML would also drop the leading blanks, which have to survive.
        QTest::newRow("a table after blanks") << u"   <table><tr><td>komórka</td></tr></table>"_s;
    }

    void server_text_shows_as_typed()
    {
        QFETCH(QString, text);
        MainWindow window;
        QString error_label_text;
        Qt::TextFormat error_label_format = Qt::AutoText;
        MessageBoxPresser presser([&](const QMessageBox &box) {
            if (box.icon() != QMessageBox::Critical)
                return;
            const auto *label = box.findChild<QLabel *>(u"qt_msgbox_label"_s);
            QVERIFY(label);
            error_label_text = label->text();
            error_label_format = label->textFormat();
        });
        window.append_log(text);
        window.append_warning(text);
        window.on_error(text);

        const QList<LogLine> expected { { text, GREEN },
                                        { text, PURPLE },
                                        { u"[ERROR] "_s + text, RED } };
        QCOMPARE(log_lines(*window.log_area), expected);
        QCOMPARE(presser.count(), 2);
        QCOMPARE(presser.boxes()[0].text_format, Qt::PlainText);
        QCOMPARE(error_label_format, Qt::PlainText);
        QCOMPARE(error_label_text, text);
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
        QList<LogLine> at_end_box;
        bool end_in_view = false;
        MessageBoxPresser presser([&](const QMessageBox &) {
            at_end_box = log_lines(*window.log_area);
            const QScrollBar *bar = window.log_area->verticalScrollBar();
            end_in_view = bar->value() == bar->maximum();
        });
        {
            std::vector<std::jthread> senders;
            senders.reserve(threads);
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
            const LogLine &line = at_end_box[i];
            const int thread = line.text.section(u' ', 2, 2).chopped(1).toInt();
            const int n = next[size_t(thread)]++;
            QCOMPARE(line.text, line_of(thread, n));
            QCOMPARE(line.colour, is_warning(n) ? PURPLE : GREEN);
        }
    }
};

VELMORA_TEST_MAIN(TestMainWindow, QApplication)
#include "tst_main_window.moc"
