/*
 * Drives a MainWindow against a FakeShop and checks what the user meets during a run: locked
 * controls, coloured log lines, message boxes and the files left behind. The tests build the shop,
 * then the window, then a MessageBoxPresser; they click Start and let wait_for_end run the event
 * loop before they read results. Where a test gives the presser a callback, it samples the
 * window's state as each box is handled. One fake clock serves all the tests, while init makes a
 * new working folder for each test and data row, because the export files are found by relative
 * name.
 */
#include "export_files.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "log_lines.h"
#include "main_window.h"
#include "message_box_presser.h"
#include "product_row.h"
#include "temporary_working_dir.h"
#include "test_main.h"
#include "window_texts.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString END_TITLE = u"Koniec"_s;
const QString PROBE_FAILURE = u"Błąd połączenia! Sprawdź domenę i klucz."_s;
constexpr int RUN_TIMEOUT_MS = 30'000;

fakeshop::Reply status_reply(int status)
{
    fakeshop::Reply reply;
    reply.status = status;
    return reply;
}

QList<fakeshop::Reply> status_replies(int status, int count)
{
    return QList<fakeshop::Reply>(count, status_reply(status));
}

QString endpoint_of(const fakeshop::FakeShop &shop)
{
    return u"https://%1/api/admin/v7/products/products/search"_s.arg(shop.domain());
}

// A file that can't be opened reads as empty, so a comparison with non-empty expected bytes fails
// for a missing file too.
QByteArray file_bytes(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper only: the failure is recorded, but the calling test
// goes on. The bytes are flushed when `file` goes out of scope, so they are on disk before the run
// starts.
void write_file(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// True only when all four controls are disabled, so a negated call says that at least one of them
// is enabled again.
bool is_locked(const MainWindow &window)
{
    return !window.start_btn->isEnabled() && !window.domain_input->isEnabled()
        && !window.key_input->isEnabled() && !window.workers_spin->isEnabled();
}

// The click is handled before this returns, so callers can look at window.thread, the button text
// and the console straight away. A disabled button ignores click().
void click_start(MainWindow &window, const QString &domain, const QString &key, int workers = 2)
{
    window.domain_input->setText(domain);
    window.key_input->setText(key);
    window.workers_spin->setValue(workers);
    window.start_btn->click();
}

// Waits until `boxes` boxes have been pressed and the run's thread has returned, then shows
// whatever the run had still queued, so that a box too many would show up as well.
// Woken by each event, the presser's timer among them, where QTest::qWaitFor sleeps 10 ms
// between looks: a hundred runs in a row add that up.
bool wait_for_end(const MainWindow &window, const MessageBoxPresser &presser, int boxes)
{
    // Real time, unlike the run's own clock, and looked at between rounds of events.
    const QDeadlineTimer deadline(RUN_TIMEOUT_MS);
    // Both halves count: a pressed box does not show that the thread has returned. With >= a
    // surplus box ends the wait as well, and the callers' exact count then reports it.
    const auto ended = [&] {
        return presser.count() >= boxes && window.thread->isFinished();
    };
    while (!ended() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    // Looked at afresh, so a run that ended in the last round of events counts even if the
    // deadline has passed.
    return ended();
}

// Linux keeps one directory per thread of the process here, so threads that Qt did not start are
// counted too.
int os_thread_count()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class TestRunControl : public QObject
{
    Q_OBJECT

private:
    // Never reset between tests, so no test may rely on the time it starts from. As a member it
    // outlives the windows whose environments are built on it.
    FakeClock m_clock;
    std::unique_ptr<TemporaryWorkingDir> m_work_dir;

private slots:
    void init()
    {
        m_work_dir = std::make_unique<TemporaryWorkingDir>();
        QVERIFY(m_work_dir->entered());
    }

    // Runs after failed tests too. Without the reset, the assignment in init would build the new
    // folder object while the old one still lived, and destroy the old one last.
    void cleanup() { m_work_dir.reset(); }

    // The shop's domain is known only once the test body has built a shop, so the rows carry
    // {shop} as a placeholder for it.
    void input_check_data()
    {
        QTest::addColumn<QString>("domain_text");
        QTest::addColumn<QString>("key_text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty domain") << QString() << u"klucz"_s << false;
        QTest::newRow("empty key") << u"{shop}"_s << QString() << false;
        QTest::newRow("blank domain") << u" \t "_s << u"klucz"_s << false;
        QTest::newRow("blank key") << u"{shop}"_s << u"   "_s << false;
        QTest::newRow("blanks around both") << u"  {shop} \t"_s << u"\t klucz-123  "_s << true;
    }

    void input_check()
    {
        QFETCH(QString, domain_text);
        QFETCH(QString, key_text);
        QFETCH(bool, accepted);
        fakeshop::FakeShop shop;
        domain_text.replace(u"{shop}"_s, shop.domain());
        MainWindow window(fake_clock_environment(m_clock, 2s));
        MessageBoxPresser presser;
        // A finished run first, so that a rejected click has lines and an object to keep.
        click_start(window, shop.domain(), u"klucz"_s);
        QVERIFY(wait_for_end(window, presser, 1));
        // A QPointer turns null if the window deletes the replaced thread, where a plain pointer
        // would dangle.
        QPointer<DownloaderThread> earlier = window.thread.get();
        const QString earlier_console = window.log_area->toPlainText();

        // Seven differs from the two workers of the first run, so the check on num_workers can't
        // pass on a leftover value.
        click_start(window, domain_text, key_text, 7);
        // Trimming applies to what the run is given, not to the fields: "\t klucz-123  " stays as
        // typed, while the header below carries "klucz-123".
        QCOMPARE(window.domain_input->text(), domain_text);
        QCOMPARE(window.key_input->text(), key_text);
        if (!accepted) {
            // No wait is needed: the warning has been shown and pressed by the time the click
            // returns. The two boxes are the first run's end box and this warning.
            QCOMPARE(presser.count(), 2);
            const MessageBoxPresser::Box box = presser.boxes().last();
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.title, u"Błąd"_s);
            QCOMPARE(box.text, u"Podaj domenę i Klucz API!"_s);
            QCOMPARE(window.thread.get(), earlier.data());
            QCOMPARE(window.log_area->toPlainText(), earlier_console);
            QVERIFY(window.start_btn->isEnabled());
            return;
        }
        // The null case comes first because a new thread may be allocated at the address of a
        // deleted one.
        QVERIFY(earlier.isNull() || earlier.data() != window.thread.get());
        QCOMPARE(window.thread->url, endpoint_of(shop));
        QCOMPARE(window.thread->headers.last(), std::pair(u"X-API-KEY"_s, u"klucz-123"_s));
        QCOMPARE(window.thread->num_workers, 7);
        QVERIFY(wait_for_end(window, presser, 2));
        QCOMPARE(presser.boxes().last().title, END_TITLE);
    }

    void normal_run_shows_its_lines_and_writes_the_files()
    {
        fakeshop::FakeShop shop;
        // Only the first request for page 1 is refused; its retry gets the shop's normal answer.
        shop.script(1, { status_reply(429) });
        MainWindow window(fake_clock_environment(m_clock, 2s));
        // Empty until a box appears, so the check below tells a missing box from one shown while
        // the window was still locked.
        std::optional<bool> unlocked_behind_end_box;
        MessageBoxPresser presser([&](const QMessageBox &) {
            unlocked_behind_end_box = !is_locked(window) && window.start_btn->text() == START_TEXT;
        });
        // A leftover line, which the start of the run has to clear.
        window.append_log(u"linia poprzedniego przebiegu"_s);

        click_start(window, shop.domain(), u"klucz"_s, 2);
        // Checked before any events are processed, so the console is still empty although the
        // thread has been started.
        QVERIFY(is_locked(window));
        QCOMPARE(window.start_btn->text(), BUSY_TEXT);
        QVERIFY(window.log_area->document()->isEmpty());
        QVERIFY(wait_for_end(window, presser, 1));

        QCOMPARE(presser.count(), 1);
        QCOMPARE(presser.boxes().first().icon, QMessageBox::Information);
        QCOMPARE(presser.boxes().first().title, END_TITLE);
        QCOMPARE(unlocked_behind_end_box, std::optional<bool>(true));

        const QList<LogLine> lines = log_lines(*window.log_area);
        // Two opening lines, one warning for the 429 and one success for each of the three pages
        // make six.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0].text, u"=== Łączę z domeną: %1 ==="_s.arg(endpoint_of(shop)));
        QCOMPARE(lines[1].text, u"Znaleziono 3 stron. Workers: 2"_s);
        int successes = 0;
        // -1 stands for not found and fails the checks after the loop. Two workers may finish
        // pages in any order, so positions are searched for; only page 1's warning must come
        // before its own success.
        int warning_at = -1;
        int page_1_success_at = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const bool warning = lines[i].text.contains(u"BŁĄD 429"_s);
            QCOMPARE(lines[i].colour, warning ? PURPLE : GREEN);
            if (warning)
                warning_at = i;
            if (lines[i].text.contains(u"SUKCES"_s))
                ++successes;
            if (lines[i].text.contains(u"[STRONA 1] SUKCES"_s))
                page_1_success_at = i;
        }
        QCOMPARE(successes, 3);
        QVERIFY(warning_at >= 2);
        QVERIFY(warning_at < page_1_success_at);

        const QByteArray header = product_column_names().join(u',').toUtf8() + "\r\n";
        const QByteArray products = file_bytes(CSV_FILENAME);
        QVERIFY(products.startsWith(header));
        QVERIFY(products.size() > header.size());
        // No page failed for good, so the error file holds its header alone: a retried 429 leaves
        // no record.
        QCOMPARE(file_bytes(ERROR_CSV_FILENAME), u"Numer Strony,Czas,Błąd\r\n"_s.toUtf8());
    }

    void failed_probe_shows_the_error_box_before_the_red_line()
    {
        fakeshop::FakeShop shop;
        // Three refusals use up the probe's attempts, so no page is ever fetched and the old files
        // written below must survive byte for byte.
        shop.script(0, status_replies(500, 3));
        write_file(CSV_FILENAME, "stare produkty\r\n");
        write_file(ERROR_CSV_FILENAME, "stare bledy\r\n");
        MainWindow window(fake_clock_environment(m_clock, 2s));
        struct Behind
        {
            bool locked;
            QString button_text;
            LogLine last_line;
        };
        QList<Behind> behind;
        // Taking last() needs a non-empty console; the "=== " line is there before the first box
        // opens.
        MessageBoxPresser presser([&](const QMessageBox &) {
            behind.append({ is_locked(window), window.start_btn->text(),
                            log_lines(*window.log_area).last() });
        });

        click_start(window, shop.domain(), u"klucz"_s);
        QVERIFY(wait_for_end(window, presser, 2));

        QCOMPARE(presser.count(), 2);
        QCOMPARE(presser.boxes()[0].icon, QMessageBox::Critical);
        QCOMPARE(presser.boxes()[0].title, u"Błąd"_s);
        QCOMPARE(presser.boxes()[0].text, PROBE_FAILURE);
        // The first box is still covering a locked window with only the opening line in it. The
        // red line is added after that box closes, and the unlocking is seen behind the second.
        QVERIFY(behind[0].locked);
        QCOMPARE(behind[0].button_text, BUSY_TEXT);
        QVERIFY(behind[0].last_line.text.startsWith(u"=== "_s));

        QCOMPARE(presser.boxes()[1].icon, QMessageBox::Information);
        QCOMPARE(presser.boxes()[1].title, END_TITLE);
        QVERIFY(!behind[1].locked);
        QCOMPARE(behind[1].button_text, START_TEXT);
        QCOMPARE(behind[1].last_line.text, u"[ERROR] "_s + PROBE_FAILURE);
        QCOMPARE(behind[1].last_line.colour, RED);

        const QList<LogLine> lines = log_lines(*window.log_area);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].colour, GREEN);
        QCOMPARE(file_bytes(CSV_FILENAME), QByteArray("stare produkty\r\n"));
        QCOMPARE(file_bytes(ERROR_CSV_FILENAME), QByteArray("stare bledy\r\n"));
    }

    void failed_page_line_is_green_among_purple_warnings()
    {
        fakeshop::Catalogue catalogue;
        catalogue.page_count = 2;
        fakeshop::FakeShop shop(catalogue);
        // Fifteen failures use up every attempt for page 1: the first 14 each log a purple warning
        // before a retry, and the 15th gives the green failure line.
        shop.script(1, status_replies(500, 15));
        MainWindow window(fake_clock_environment(m_clock, 2s));
        MessageBoxPresser presser;

        click_start(window, shop.domain(), u"klucz"_s, 1);
        QVERIFY(wait_for_end(window, presser, 1));

        QCOMPARE(presser.count(), 1);
        QCOMPARE(presser.boxes().first().title, END_TITLE);
        const QList<LogLine> lines = log_lines(*window.log_area);
        int warnings = 0;
        for (const LogLine &line : lines) {
            const bool warning = line.text.contains(u"⚠️"_s);
            QCOMPARE(line.colour, warning ? PURPLE : GREEN);
            warnings += warning ? 1 : 0;
        }
        QCOMPARE(warnings, 14);
        QVERIFY(lines.last().text.contains(u"[STRONA 1] ❌ PORAŻKA"_s));
    }

    void second_run_clears_the_console_and_replaces_the_thread()
    {
        fakeshop::FakeShop shop;
        MainWindow window(fake_clock_environment(m_clock, 2s));
        MessageBoxPresser presser;
        click_start(window, shop.domain(), u"klucz"_s);
        QVERIFY(wait_for_end(window, presser, 1));
        QVERIFY(!window.log_area->document()->isEmpty());

        QPointer<DownloaderThread> first = window.thread.get();

        // The fields still hold the first run's input, so the button alone starts the second run.
        window.start_btn->click();
        QVERIFY(window.log_area->document()->isEmpty());
        QVERIFY(first.isNull() || first.data() != window.thread.get());
        QVERIFY(wait_for_end(window, presser, 2));
        // The old thread object may go only once events are processed, so this polls instead of
        // checking once.
        QTRY_VERIFY(first.isNull());
        QVERIFY(log_lines(*window.log_area).first().text.startsWith(u"=== "_s));
    }

    void hundred_runs_leave_no_objects_or_threads_behind()
    {
        fakeshop::Catalogue catalogue;
        catalogue.page_count = 1;
        fakeshop::FakeShop shop(catalogue);
        MainWindow window(fake_clock_environment(m_clock, 2s));
        MessageBoxPresser presser;
        QList<QPointer<DownloaderThread>> runs;
        int threads_after_ten = 0;
        for (int run = 1; run <= 100; ++run) {
            click_start(window, shop.domain(), u"klucz"_s, 4);
            runs.append(window.thread.get());
            // The presser's count runs on over the whole test, so run number n has to wait for n
            // boxes.
            QVERIFY(wait_for_end(window, presser, run));
            // The baseline is taken after ten runs, so that threads started once and then kept are
            // already in it.
            if (run == 10)
                threads_after_ten = os_thread_count();
        }
        QCOMPARE(presser.count(), 100);
        // The last run's thread still belongs to the window; only the 99 replaced ones must be
        // gone.
        runs.removeLast();
        for (const QPointer<DownloaderThread> &replaced : runs)
            QTRY_VERIFY(replaced.isNull());
        // A thread left behind per run would make ninety more; a busy machine may add one or
        // two of the shop's or Qt's own along the way.
        QTRY_VERIFY(os_thread_count() < threads_after_ten + 10);
    }
};

VELMORA_TEST_MAIN(TestRunControl, QApplication)
#include "tst_run_control.moc"
