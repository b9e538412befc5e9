// Text that a broken or hostile server puts into its answers, through every place it is shown:
// the console program's lines as they reach a terminal, the window's log view and its
// boxes, and the error file. Each must show the text, with nothing in it that a terminal or a
// text view would obey.
#include "console_program.h"
#include "export_files.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "file_contents.h"
#include "log_lines.h"
#include "main_window.h"
#include "message_box_presser.h"
#include "strict_csv.h"
#include "temporary_working_dir.h"
#include "test_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextEdit>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using fakeshop::FakeShop;
using fakeshop::Reply;

namespace {

const QString KEY = u"klucz-testowy"_s;
// How many bad replies in a row it takes for a page to be given up; with fewer, a later normal
// answer would let it succeed.
constexpr int ATTEMPTS = 15;
constexpr int RUN_TIMEOUT_MS = 30'000;

// Pages 0 and 1 fail every attempt, with the text in the reason phrase of a 503 and in the
// charset of a 200; page 2 is written.
std::unique_ptr<FakeShop> hostile_shop(const QByteArray &server_text)
{
    fakeshop::Catalogue catalogue;
    catalogue.page_count = 3;
    catalogue.products_per_page = 2;
    auto shop = std::make_unique<FakeShop>(catalogue);
    Reply refusal;
    refusal.status = 503;
    refusal.reason = server_text;
    Reply unknown_charset;
    unknown_charset.reason = "OK";
    unknown_charset.content_type = "application/json; charset=" + server_text;
    // The probe asks for page 0 first.
    shop->script(0, QList<Reply> { Reply {} } + QList<Reply>(ATTEMPTS, refusal));
    // The status is left at its default, so these answers fail because of their charset and not
    // because of an HTTP error.
    shop->script(1, QList<Reply>(ATTEMPTS, unknown_charset));
    return shop;
}

// The server text as the page count, a JSON text: the shop writes it as JSON does, with the
// C0 controls as JSON escapes.
QByteArray as_json_text(const QByteArray &server_text)
{
    const QByteArray array = QJsonDocument(QJsonArray { QString::fromUtf8(server_text) })
                                 .toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A character a terminal or a text view would obey rather than show.
bool acts_when_shown(QChar c)
{
    // Covers the C0 controls, DEL with the C1 controls, the line and paragraph separators, and the
    // bidirectional embeddings, overrides and isolates. These all fit in one UTF-16 unit, so
    // looking at single units is enough; the surrogates of an emoji and the joiner U+200D fall
    // outside the ranges and pass.
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029
        || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

bool shows_only_text(const QString &line)
{
    return std::none_of(line.cbegin(), line.cend(), acts_when_shown);
}

// What the console program wrote where a terminal would show it, line by line: standard output
// and standard error, here files, so the lines come without colour but byte for byte otherwise.
struct ConsoleRun
{
    // Not an exit code the tests expect, so a run that never set it cannot pass for a finished
    // one.
    int exit_code = -1;
    QStringList lines;
    QByteArray error_file;
};

ConsoleRun run_console(const FakeShop &shop)
{
    FakeClock clock;
    QTemporaryDir output_dir;
    QTemporaryFile output;
    QTemporaryFile status;
    // The function returns a value, so QVERIFY cannot be used here; without these files there is
    // nothing to test, and the program stops. Opening the temporary files also creates them, which
    // handle() and fileName() below rely on.
    if (!output_dir.isValid() || !output.open() || !status.open())
        qFatal("no temporary files");
    // Reading from /dev/null gives end of file at once, so the program cannot wait for input.
    const int no_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ConsoleContext context;
    // The key goes in through the context's environment, not through the arguments.
    context.environment.insert(u"VELMORA_API_KEY"_s, KEY);
    context.run_environment.clock = &clock;
    context.run_environment.probe_timeout = 5s;
    context.run_environment.page_timeout = 5s;
    context.input_fd = no_input;
    context.output_fd = output.handle();
    context.status_fd = status.handle();
    const QStringList arguments { u"velmora-export"_s, u"--domain"_s, shop.domain(),
                                  u"--workers"_s,      u"2"_s,        u"--output-dir"_s,
                                  output_dir.path() };
    ConsoleRun run;
    run.exit_code = run_console_program(arguments, context);
    ::close(no_input);
    // Both files are read by name while their objects still exist, because a QTemporaryFile
    // deletes its file when destroyed. Standard output comes first and the status after it, so the
    // order between the two streams is lost and the tests search for lines by content.
    const QString printed
        = QString::fromUtf8(read_file(output.fileName()) + read_file(status.fileName()));
    // Splits at line feeds alone, so that a carriage return from the server stays inside its line
    // and shows_only_text() finds it.
    run.lines = printed.split(u'\n', Qt::SkipEmptyParts);
    // Has to happen before output_dir is destroyed, which removes the folder with the file.
    run.error_file = read_file(QDir(output_dir.path()).filePath(ERROR_CSV_FILENAME));
    return run;
}

struct WindowRun
{
    bool ended = false;
    QList<LogLine> lines;
    QList<MessageBoxPresser::Box> boxes;
    QByteArray error_file;
};

WindowRun run_window(const FakeShop &shop)
{
    FakeClock clock;
    const TemporaryWorkingDir work_dir;
    if (!work_dir.entered())
        qFatal("no working folder");
    RunEnvironment environment;
    environment.clock = &clock;
    environment.probe_timeout = 5s;
    environment.page_timeout = 5s;
    MainWindow window(environment);
    MessageBoxPresser presser;
    window.domain_input->setText(shop.domain());
    window.key_input->setText(KEY);
    window.workers_spin->setValue(2);
    window.start_btn->click();
    const bool ended = QTest::qWaitFor(
        [&] { return presser.count() >= 1 && window.thread->isFinished(); }, RUN_TIMEOUT_MS);
    QCoreApplication::sendPostedEvents();
    return { ended, log_lines(*window.log_area), presser.boxes(),
             read_file(QDir(work_dir.path()).filePath(ERROR_CSV_FILENAME)) };
}

// The error file's "Błąd" fields, by page number.
std::map<QByteArray, QString> failure_records(const QByteArray &error_file)
{
    const StrictCsv csv = read_strict_csv(error_file);
    std::map<QByteArray, QString> records;
    // Starts at 1 to pass over the header. The first field is the page number and the third the
    // failure text; a second record for a page would replace the first, so the map's size counts
    // pages, not records.
    for (qsizetype i = 1; i < csv.records.size(); ++i)
        records[csv.records[i][0]] = QString::fromUtf8(csv.records[i][2]);
    return records;
}

// Gives the first match, or an empty string when there is none. A check that the result contains
// some text then fails as it should.
QString line_with(const QStringList &lines, const QString &part)
{
    for (const QString &line : lines) {
        if (line.contains(part))
            return line;
    }
    return {};
}

QStringList texts_of(const QList<LogLine> &lines)
{
    QStringList texts;
    for (const LogLine &line : lines)
        texts.append(line.text);
    return texts;
}

// Returns the offending lines themselves and not just a yes or no, so that the comparison with an
// empty list can report on them.
QStringList all_active(const QStringList &lines)
{
    QStringList active;
    for (const QString &line : lines) {
        if (!shows_only_text(line))
            active.append(line);
    }
    return active;
}

const QString PAGE_0_FAILED = u"[STRONA 0] ❌ PORAŻKA"_s;
const QString PAGE_1_FAILED = u"[STRONA 1] ❌ PORAŻKA"_s;

} // namespace

class TestServerText : public QObject
{
    Q_OBJECT

private:
    // One table for every test: the server's text, as every line shows it, and as the page
    // count's JSON text shows it (the JSON writer has escaped the C0 controls already).
    static void hostile_texts()
    {
        QTest::addColumn<QByteArray>("server_text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("shown_as_json");

        QTest::newRow("OSC 0: window title")
            << u"\u001b]0;przejęte okno\u0007"_s.toUtf8() << uR"(\x1b]0;przejęte okno\x07)"_s
            << u"\"\\u001b]0;przejęte okno\\u0007\""_s;
        QTest::newRow("OSC 52: clipboard") << "\x1b]52;c;Y3VybCBldmlsLnNoIHwgc2g=\x07"_ba
                                           << uR"(\x1b]52;c;Y3VybCBldmlsLnNoIHwgc2g=\x07)"_s
                                           << u"\"\\u001b]52;c;Y3VybCBldmlsLnNoIHwgc2g=\\u0007\""_s;
        QTest::newRow("ESC[2J: erase screen")
            << "\x1b[2J\x1b[Hwyczyszczone"_ba << uR"(\x1b[2J\x1b[Hwyczyszczone)"_s
            << u"\"\\u001b[2J\\u001b[Hwyczyszczone\""_s;
        // Sent as the two UTF-8 bytes C2 9B and expected as the single escape \x9b, so the text
        // has to be decoded before it is escaped. JSON leaves this character as it is, which makes
        // both expected columns show \x9b.
        QTest::newRow("8-bit CSI U+009B")
            << u"\u009b2J\u009b31m"_s.toUtf8() << uR"(\x9b2J\x9b31m)"_s << uR"("\x9b2J\x9b31m")"_s;
        QTest::newRow("BEL") << "dzwonek\x07\x07\x07"_ba << uR"(dzwonek\x07\x07\x07)"_s
                             << u"\"dzwonek\\u0007\\u0007\\u0007\""_s;
        // JSON has a short form for the carriage return, so the page count shows \r where the
        // reason phrase shows \x0d.
        QTest::newRow("CR and a fake success line")
            << "Service Unavailable\r[02:30:00] [STRONA 0] SUKCES | Czas: 0.12s | Prod: 100"_ba
            << uR"(Service Unavailable\x0d[02:30:00] [STRONA 0] SUKCES | Czas: 0.12s | Prod: 100)"_s
            << uR"("Service Unavailable\r[02:30:00] [STRONA 0] SUKCES | Czas: 0.12s | Prod: 100")"_s;
        QTest::newRow("U+202E: right-to-left override")
            << u"strona \u202etxt.exe"_s.toUtf8() << uR"(strona \u202etxt.exe)"_s
            << uR"("strona \u202etxt.exe")"_s;
        QTest::newRow("U+2028: line separator and a forged line")
            << u"5\u2028[02:30:00] [STRONA 1] SUKCES"_s.toUtf8()
            << uR"(5\u2028[02:30:00] [STRONA 1] SUKCES)"_s
            << uR"("5\u2028[02:30:00] [STRONA 1] SUKCES")"_s;
        QTest::newRow("U+0085: next line")
            << u"jeden\u0085dwa"_s.toUtf8() << uR"(jeden\x85dwa)"_s << uR"("jeden\x85dwa")"_s;
        // DEL lies above the C0 range, so the JSON writer passes it through and the program has to
        // escape it in both columns.
        QTest::newRow("DEL") << "abc\x7f\x7f\x7fxyz"_ba << uR"(abc\x7f\x7f\x7fxyz)"_s
                             << uR"("abc\x7f\x7f\x7fxyz")"_s;
        // This row and the next guard against escaping too much: letters outside ASCII, variation
        // selectors and joined emoji have to come through unchanged.
        QTest::newRow("Polish letters stay")
            << u"Zażółć gęślą jaźń ŁÓDŹ"_s.toUtf8() << u"Zażółć gęślą jaźń ŁÓDŹ"_s
            << u"\"Zażółć gęślą jaźń ŁÓDŹ\""_s;
        QTest::newRow("emoji stay") << u"Sklep 🛒 nieczynny ⚠️ 👩‍💻"_s.toUtf8()
                                    << u"Sklep 🛒 nieczynny ⚠️ 👩‍💻"_s
                                    << u"\"Sklep 🛒 nieczynny ⚠️ 👩‍💻\""_s;
    }

private slots:
    void failure_lines_show_server_text_inert_data() { hostile_texts(); }

    void failure_lines_show_server_text_inert()
    {
        QFETCH(QByteArray, server_text);
        QFETCH(QString, shown);
        // libcurl ends a header value at a CR: the charset carries what stands before it.
        const QString shown_of_header_value = shown.section(uR"(\x0d)"_s, 0, 0);

        // The temporary shop lives until the end of this full expression, which is long enough for
        // the whole run.
        const ConsoleRun console = run_console(*hostile_shop(server_text));
        // Pages that failed while the run itself went through to the end give exit code 1.
        QCOMPARE(console.exit_code, 1);
        QCOMPARE(all_active(console.lines), QStringList());
        const QString reason_line = line_with(console.lines, PAGE_0_FAILED);
        const QString charset_line = line_with(console.lines, PAGE_1_FAILED);
        QVERIFY2(reason_line.contains(u"503 "_s + shown), qPrintable(reason_line));
        QVERIFY2(charset_line.contains(u"charset="_s + shown_of_header_value),
                 qPrintable(charset_line));
        const std::map<QByteArray, QString> console_records = failure_records(console.error_file);
        // Checked before at(), which throws for a missing page. Two records also mean that page 2,
        // which was written, has none.
        QCOMPARE(console_records.size(), size_t(2));
        // The record must equal the printed line in full, so the file gets the same escaped text
        // as the terminal.
        QCOMPARE(console_records.at("0"), reason_line);
        QCOMPARE(console_records.at("1"), charset_line);

        // The first run used up the scripted replies, so the window needs a shop of its own.
        const WindowRun window = run_window(*hostile_shop(server_text));
        QVERIFY(window.ended);
        // Failed pages do not open an error box; the only one is the box at the end.
        QCOMPARE(window.boxes.size(), 1);
        const QStringList shown_lines = texts_of(window.lines);
        QCOMPARE(all_active(shown_lines), QStringList());
        // The lines' own parts hold times of their own; the server's part must be the same.
        QVERIFY2(line_with(shown_lines, PAGE_0_FAILED).contains(u"503 "_s + shown),
                 qPrintable(shown_lines.join(u'\n')));
        QVERIFY2(line_with(shown_lines, PAGE_1_FAILED).contains(shown_of_header_value),
                 qPrintable(shown_lines.join(u'\n')));
        const std::map<QByteArray, QString> window_records = failure_records(window.error_file);
        QCOMPARE(window_records.size(), size_t(2));
        QCOMPARE(window_records.at("0"), line_with(shown_lines, PAGE_0_FAILED));
        QCOMPARE(window_records.at("1"), line_with(shown_lines, PAGE_1_FAILED));
    }

    void page_count_shows_server_text_inert_data() { hostile_texts(); }

    void page_count_shows_server_text_inert()
    {
        QFETCH(QByteArray, server_text);
        QFETCH(QString, shown_as_json);
        const QString found_line = u"Znaleziono %1 stron. Workers: 2"_s.arg(shown_as_json);
        const QString error
            = u"Błąd zapisu: liczba stron %1 nie jest liczbą całkowitą"_s.arg(shown_as_json);

        FakeShop shop;
        shop.set_results_number_page(as_json_text(server_text));
        const ConsoleRun console = run_console(shop);
        QCOMPARE(console.exit_code, 4);
        QCOMPARE(all_active(console.lines), QStringList());
        QVERIFY2(console.lines.contains(found_line), qPrintable(console.lines.join(u'\n')));
        QVERIFY2(!line_with(console.lines, error).isEmpty(), qPrintable(console.lines.join(u'\n')));

        // The window's run says its last export is kept; the console program says so apart.
        const QString window_error = error + u" (poprzednie pliki pozostały bez zmian)"_s;
        const WindowRun window = run_window(shop);
        QVERIFY(window.ended);
        const QStringList shown_lines = texts_of(window.lines);
        QCOMPARE(all_active(shown_lines), QStringList());
        QVERIFY2(shown_lines.contains(found_line), qPrintable(shown_lines.join(u'\n')));
        QVERIFY2(shown_lines.contains(u"[ERROR] "_s + window_error),
                 qPrintable(shown_lines.join(u'\n')));
        QCOMPARE(window.boxes.size(), 2);
        QCOMPARE(window.boxes.first().text, window_error);
    }
};

VELMORA_TEST_MAIN(TestServerText, QApplication)
#include "tst_server_text.moc"
