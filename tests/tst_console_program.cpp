// The console program run in this process, through its library, with the waits of the run
// skipped by a fake clock: its exit codes and what it says of them, its files against the
// window's engine, the retry of failed pages. What only a process shows (a terminal, signals,
// pipes) is tst_console_process's.
#include "console_program_run.h"
#include "downloader_thread.h"
#include "export_files.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "file_contents.h"
#include "product_row.h"
#include "shop_script.h"
#include "strict_csv.h"
#include "temporary_working_dir.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;

namespace {

const QString KEY = CONSOLE_TEST_KEY;
const QByteArray ERROR_HEADER = u"Numer Strony,Czas,Błąd\r\n"_s.toUtf8();
const QByteArray PRODUCT_HEADER = product_column_names().join(u',').toUtf8() + "\r\n";

// A new ConsoleProgram for each call, so two runs in one test share nothing but the folder and the
// shop they are given.
ProgramRun run_program(const QStringList &options, const QProcessEnvironment &environment)
{
    ConsoleProgram program;
    program.environment = environment;
    program.probe_timeout = std::chrono::seconds(5);
    return program.run(options);
}

// A run that reaches the shop. The probe asks for page 0.
struct RunCase
{
    QString workers = u"2"_s;
    // -1: none failing.
    int failing_page = -1;
    // The status and the number of attempts are used only when failing_page is 0 or more.
    int status = 0;
    int attempts = 0;
    int exit_code = 0;
    int requests = 0;
};

const QByteArray WORKERS_RANGE = "--workers: liczba od 1 do 200.";

// A run that ends before it asks the shop anything, with what it says of why.
struct EarlyEnd
{
    QStringList options = {};
    // When false the program gets an empty environment, not the test's own, so no key can come
    // from outside.
    bool key_in_environment = true;
    // A folder made in the output folder under this name, in the way of a file.
    QString blocking_dir = {};
    int exit_code = 0;
    // A part of what the program must say. It is looked for in the lines and the status text
    // together, so a row does not fix which stream carries it.
    QByteArray printed;
};

// The records of a CSV file, the header first, refused if the dialect is not kept.
QList<QList<QByteArray>> records_of(const QByteArray &csv)
{
    // QVERIFY cannot be used here: it returns without a value when it fails. qFatal stops the test
    // program instead of comparing records that were misread.
    const StrictCsv read = read_strict_csv(csv);
    if (!read.error.isEmpty())
        qFatal("not our dialect: %s", qPrintable(read.error));
    return read.records;
}

// An error file without what depends on the moment of writing.
QByteArray without_times(const QByteArray &csv)
{
    // Two forms of time are replaced: a date and time with or without six decimals, and a
    // bracketed time of day as in log lines. In "1,2026-12-20 23:59:07.123456,x" the whole middle
    // field goes, and the page number and message stay to be compared.
    static const QRegularExpression times(
        u"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?|\\[\\d\\d:\\d\\d:\\d\\d\\]"_s);
    return QString::fromUtf8(csv).replace(times, u"<time>"_s).toUtf8();
}

} // namespace

// The test tables store their cells as meta-type values, and this makes the struct known as such
// to addColumn and QFETCH.
Q_DECLARE_METATYPE(RunCase)
Q_DECLARE_METATYPE(EarlyEnd)

class TestConsoleProgram : public QObject
{
    Q_OBJECT

private slots:
    void a_run_ends_with_the_code_of_its_outcome_data()
    {
        QTest::addColumn<RunCase>("run");
        // Five requests: the probe, which asks for page 0, and then pages 0 to 3.
        QTest::newRow("all pages written") << RunCase { .exit_code = 0, .requests = 5 };
        // Page 2 is asked for 15 times instead of once, which adds 14 to the usual five: 19
        // requests. The run still goes to its end, and exit code 1 tells of the page it is
        // missing.
        QTest::newRow("a page failing every attempt") << RunCase {
            .failing_page = 2, .status = 500, .attempts = 15, .exit_code = 1, .requests = 5 + 14
        };
        // A refused key is not sent again; a shop in trouble gets the probe's three attempts.
        QTest::newRow("probe refused: 401") << RunCase {
            .failing_page = 0, .status = 401, .attempts = 3, .exit_code = 77, .requests = 1
        };
        QTest::newRow("probe refused: 403") << RunCase {
            .failing_page = 0, .status = 403, .attempts = 3, .exit_code = 77, .requests = 1
        };
        // Here the number of requests equals the number of failures scripted. The rows for 401 and
        // 403 script three as well and expect one request, which shows that the program itself
        // stopped asking.
        QTest::newRow("probe failing: 503") << RunCase {
            .failing_page = 0, .status = 503, .attempts = 3, .exit_code = 3, .requests = 3
        };
        QTest::newRow("workers 1, the least")
            << RunCase { .workers = u"1"_s, .exit_code = 0, .requests = 5 };
        // Far more workers than pages: the count of five shows that no page is asked for twice
        // when most workers have nothing to do.
        QTest::newRow("workers 200, the most")
            << RunCase { .workers = u"200"_s, .exit_code = 0, .requests = 5 };
    }

    void a_run_ends_with_the_code_of_its_outcome()
    {
        QFETCH(RunCase, run);
        FakeShop shop(catalogue_of(4));
        // Scripted before the program starts, because a failure of page 0 has to meet the probe,
        // the first request of the run.
        if (run.failing_page >= 0)
            shop.script(run.failing_page, failing_replies(run.attempts, run.status));
        QTemporaryDir output_dir;
        const ProgramRun ended = run_program({ u"--domain"_s, shop.domain(), u"--output-dir"_s,
                                               output_dir.path(), u"--workers"_s, run.workers },
                                             environment_with_key());
        // The two streams are searched together: the key must appear in neither, and a failed
        // check shows all that the program said.
        const QByteArray printed = ended.output + ended.status;
        QVERIFY2(ended.exit_code == run.exit_code, printed);
        QCOMPARE(shop.requests().size(), run.requests);
        QVERIFY2(!printed.contains(KEY.toUtf8()), printed);
        // Files, as pipes, get no colour.
        QVERIFY2(!printed.contains('\x1b'), printed);
        // A script's log must say why, whatever went wrong.
        if (run.exit_code >= 2)
            QVERIFY2(!ended.status.trimmed().isEmpty(), printed);
    }

    void ended_before_the_key_is_sent_data()
    {
        QTest::addColumn<EarlyEnd>("end");
        // A folder with the product file's name cannot be opened as a file. Unlike missing write
        // permission, this also stops a test run as root.
        QTest::newRow("product file unwritable") << EarlyEnd { .blocking_dir = CSV_FILENAME,
                                                               .exit_code = 4,
                                                               .printed = "[ERROR] Błąd zapisu" };
        QTest::newRow("no key, no terminal") << EarlyEnd { .key_in_environment = false,
                                                           .exit_code = 2,
                                                           .printed = "Brak klucza API" };
        QTest::newRow("key on the command line") << EarlyEnd { .options = { u"--api-key"_s, KEY },
                                                               .exit_code = 2,
                                                               .printed = "api-key" };
        // Option and value are a single argument here, so a message that repeated the argument it
        // refuses would print the key. The expected text is the option's name alone.
        QTest::newRow("key on the command line, after =") << EarlyEnd {
            .options = { u"--api-key="_s + KEY }, .exit_code = 2, .printed = "api-key"
        };
        // This row and the next lie one step outside the range; 1 and 200 themselves are accepted
        // in the table of outcomes above.
        QTest::newRow("workers 0, below the least") << EarlyEnd {
            .options = { u"--workers"_s, u"0"_s }, .exit_code = 2, .printed = WORKERS_RANGE
        };
        QTest::newRow("workers 201, above the most") << EarlyEnd {
            .options = { u"--workers"_s, u"201"_s }, .exit_code = 2, .printed = WORKERS_RANGE
        };
        QTest::newRow("workers not a number") << EarlyEnd { .options = { u"--workers=dwa"_s },
                                                            .exit_code = 2,
                                                            .printed = WORKERS_RANGE };
        QTest::newRow("a stray argument")
            << EarlyEnd { .options = { u"sklep.example.com"_s },
                          .exit_code = 2,
                          .printed = "Nieoczekiwany argument: sklep.example.com" };
        QTest::newRow("key file missing")
            << EarlyEnd { .options = { u"--key-file"_s, u"/nonexistent/klucz"_s },
                          .exit_code = 2,
                          .printed = "Nie można odczytać pliku klucza /nonexistent/klucz" };
        // The output folder is new and empty, so there is no earlier run to repair. The product
        // file is the one named as missing.
        QTest::newRow("retry without the files of a run")
            << EarlyEnd { .options = { u"--retry-failed"_s },
                          .exit_code = 5,
                          .printed = "produkty_pobrane.csv: plik nie istnieje" };
        QTest::newRow("help lists the exit codes")
            << EarlyEnd { .options = { u"--help"_s }, .exit_code = 0, .printed = "143 " };
    }

    void ended_before_the_key_is_sent()
    {
        QFETCH(EarlyEnd, end);
        // The shop is up and its domain is passed on, so a count of zero requests shows that the
        // program chose not to ask, not that it failed to connect.
        FakeShop shop(catalogue_of(4));
        QTemporaryDir output_dir;
        if (!end.blocking_dir.isEmpty())
            QVERIFY(QDir(output_dir.path()).mkdir(end.blocking_dir));
        // The row's options come after a valid domain and folder, so they are the only reason for
        // the run to end early, apart from a missing key or a folder in the way.
        const ProgramRun run = run_program(
            QStringList { u"--domain"_s, shop.domain(), u"--output-dir"_s, output_dir.path() }
                + end.options,
            end.key_in_environment ? environment_with_key() : QProcessEnvironment());
        const QByteArray printed = run.output + run.status;
        QVERIFY2(run.exit_code == end.exit_code, printed);
        QCOMPARE(shop.requests().size(), 0);
        QVERIFY2(!printed.contains(KEY.toUtf8()), printed);
        QVERIFY2(!printed.contains('\x1b'), printed);
        // A script's log must say why.
        QVERIFY2(printed.contains(end.printed), printed);
    }

    void the_key_comes_from_a_file_or_the_environment_data()
    {
        // No value means that --key-file is not given, and an empty environment_key that the
        // variable is not set. An empty key_sent means that the program must refuse to run, with
        // exit code 2.
        QTest::addColumn<std::optional<QByteArray>>("key_file");
        QTest::addColumn<QString>("environment_key");
        QTest::addColumn<QString>("key_sent");

        QTest::newRow("environment") << std::optional<QByteArray>() << KEY << KEY;
        QTest::newRow("environment, blanks and the line break of an env file around")
            << std::optional<QByteArray>() << u" "_s + KEY + u"\r\n"_s << KEY;
        // The file wins over the environment, which holds another key here, and its second line
        // must not become part of the key.
        QTest::newRow("first line of a file, before the environment")
            << std::optional(KEY.toUtf8() + "\r\ndruga linia\n") << u"inny-klucz"_s << KEY;
        QTest::newRow("file of one line without a break, blanks around")
            << std::optional(" " + KEY.toUtf8() + "\t") << QString() << KEY;
        // The empty first line counts as the key. The program neither looks further down the file
        // nor falls back on the environment, although both hold a usable key.
        QTest::newRow("file whose first line is empty")
            << std::optional("\n" + KEY.toUtf8() + "\n") << KEY << QString();
    }

    void the_key_comes_from_a_file_or_the_environment()
    {
        QFETCH(std::optional<QByteArray>, key_file);
        QFETCH(QString, environment_key);
        QFETCH(QString, key_sent);
        FakeShop shop(catalogue_of(4));
        QTemporaryDir dir;
        QStringList options { u"--domain"_s, shop.domain(), u"--output-dir"_s, dir.path() };
        if (key_file) {
            write_file(dir.filePath(u"klucz"_s), *key_file);
            options += { u"--key-file"_s, dir.filePath(u"klucz"_s) };
        }
        QProcessEnvironment environment;
        if (!environment_key.isEmpty())
            environment.insert(u"VELMORA_API_KEY"_s, environment_key);

        const ProgramRun run = run_program(options, environment);
        const QByteArray printed = run.output + run.status;
        QVERIFY2(run.exit_code == (key_sent.isEmpty() ? 2 : 0), printed);
        QVERIFY2(!printed.contains(KEY.toUtf8()), printed);
        // Requests must have come exactly when a key was expected. Without this check the loop
        // below would pass on a shop that was never asked.
        QCOMPARE(shop.requests().isEmpty(), key_sent.isEmpty());
        for (const fakeshop::ReceivedRequest &request : shop.requests()) {
            // All values of the header are collected, so a request without the key and one that
            // carries it twice both differ from the list of one. The header's name is compared
            // without regard to case, as HTTP has it.
            QStringList keys;
            for (const auto &[name, value] : request.headers) {
                if (name.compare("x-api-key", Qt::CaseInsensitive) == 0)
                    keys.append(QString::fromUtf8(value));
            }
            QCOMPARE(keys, QStringList { key_sent });
        }
    }

    // The same shop through the window's engine and through the program: the same files.
    void files_equal_those_of_the_window_engine()
    {
        FakeShop shop(catalogue_of(4));
        shop.script(1, failing_replies(15, 503));
        // The engine is given no output folder and writes to the working directory, so the test
        // has to move into a folder of its own before the thread starts.
        const TemporaryWorkingDir window_dir;
        QVERIFY(window_dir.entered());
        FakeClock clock;
        {
            // One worker here and in the console run below: the pages are then written in the same
            // order, and the product files can be compared byte for byte.
            DownloaderThread thread(shop.domain(), KEY, 1, fake_clock_environment(clock));
            thread.start();
            // The thread must have ended before the scope closes, since destroying a running
            // QThread aborts the process. The clock is declared outside the scope and so outlives
            // the thread that uses it.
            QVERIFY(thread.wait(QDeadlineTimer(std::chrono::minutes(2))));
        }

        // The first run has used up the fifteen failures, so page 1 needs a new set to fail in the
        // same way again.
        shop.script(1, failing_replies(15, 503));
        QTemporaryDir console_dir;
        const ProgramRun run = run_program({ u"--domain"_s, shop.domain(), u"--workers"_s, u"1"_s,
                                             u"--output-dir"_s, console_dir.path() },
                                           environment_with_key());
        QCOMPARE(run.exit_code, 1);

        const QByteArray products = read_file(QDir(console_dir.path()).filePath(CSV_FILENAME));
        // The header and three products from each of pages 0, 2 and 3, ten records in all. Checked
        // first, so that two equally empty files would not pass as equal.
        QCOMPARE(records_of(products).size(), 1 + 3 * 3);
        QCOMPARE(products, read_file(QDir(window_dir.path()).filePath(CSV_FILENAME)));
        const QByteArray errors = read_file(QDir(console_dir.path()).filePath(ERROR_CSV_FILENAME));
        QCOMPARE(records_of(errors).size(), 2);
        QCOMPARE(without_times(errors),
                 without_times(read_file(QDir(window_dir.path()).filePath(ERROR_CSV_FILENAME))));
    }

    void retry_after_failed_pages_completes_the_export()
    {
        // Fifteen failures use up every attempt at a page, so pages 1 and 3 end up in the error
        // file: with its header that makes three records.
        FakeShop shop(catalogue_of(4));
        shop.script(1, failing_replies(15, 500));
        shop.script(3, failing_replies(15, 502));
        QTemporaryDir output_dir;
        const QStringList options { u"--domain"_s, shop.domain(),     u"--workers"_s,
                                    u"3"_s,        u"--output-dir"_s, output_dir.path() };
        QCOMPARE(run_program(options, environment_with_key()).exit_code, 1);
        const QDir dir(output_dir.path());
        QCOMPARE(records_of(read_file(dir.filePath(ERROR_CSV_FILENAME))).size(), 3);

        // The shop counts requests from both runs, so those of the retry are found as a
        // difference.
        const qsizetype requests_before = shop.requests().size();
        const ProgramRun retry
            = run_program(options + QStringList { u"--retry-failed"_s }, environment_with_key());
        QVERIFY2(retry.exit_code == 0, retry.output + retry.status);
        // The probe, then pages 1 and 3 alone.
        QCOMPARE(shop.requests().size() - requests_before, 3);
        QCOMPARE(read_file(dir.filePath(ERROR_CSV_FILENAME)), ERROR_HEADER);

        // Every product of the shop exactly once.
        QList<QList<QByteArray>> products = records_of(read_file(dir.filePath(CSV_FILENAME)));
        // Takes the header off as it checks it. It must not be sorted in among the products below.
        QCOMPARE(products.takeFirst(), records_of(PRODUCT_HEADER).first());
        // The expected products come from a second shop with the same catalogue and no failures,
        // exported by an ordinary run into a folder of its own.
        QTemporaryDir clean_dir;
        FakeShop clean_shop(catalogue_of(4));
        QCOMPARE(
            run_program({ u"--domain"_s, clean_shop.domain(), u"--output-dir"_s, clean_dir.path() },
                        environment_with_key())
                .exit_code,
            0);
        QList<QList<QByteArray>> served
            = records_of(read_file(QDir(clean_dir.path()).filePath(CSV_FILENAME)));
        served.removeFirst();
        // A retried page comes later in the file than in an undisturbed run, so the order is taken
        // out of the comparison. Sorting keeps duplicates: a product written twice would give 13
        // records against 12 and fail.
        std::sort(products.begin(), products.end());
        std::sort(served.begin(), served.end());
        QCOMPARE(products, served);
        QVERIFY2(
            retry.output.contains(u"Ponowiono 2 stron: pobrano 2, wciąż z błędami 0."_s.toUtf8()),
            retry.output);
    }

    void retry_refuses_files_not_its_own_data()
    {
        // No value means that the file is not created at all, which is a different case from an
        // empty file.
        QTest::addColumn<std::optional<QByteArray>>("products");
        QTest::addColumn<std::optional<QByteArray>>("errors");

        const QByteArray record = "1,2026-12-20 23:59:07.123456,x\r\n";
        QTest::newRow("no error file")
            << std::optional(PRODUCT_HEADER) << std::optional<QByteArray>();
        QTest::newRow("no product file")
            << std::optional<QByteArray>() << std::optional(ERROR_HEADER + record);
        // The columns are the right ones and only the line ends differ, as after saving in another
        // editor. That alone must be enough to refuse the file.
        QTest::newRow("error file saved with LF")
            << std::optional(PRODUCT_HEADER)
            << std::optional(QByteArray("Numer Strony,Czas,Błąd\n1,2026-12-20 23:59:07,x\n"));
        // The error file is a good one here, so the refusal can come only from the header of the
        // product file.
        QTest::newRow("product file of another program")
            << std::optional(QByteArray("id;name\r\n")) << std::optional(ERROR_HEADER + record);
    }

    // Nothing is asked of the shop and both files stay as they were.
    void retry_refuses_files_not_its_own()
    {
        QFETCH(std::optional<QByteArray>, products);
        QFETCH(std::optional<QByteArray>, errors);
        FakeShop shop(catalogue_of(4));
        QTemporaryDir output_dir;
        const QDir dir(output_dir.path());
        if (products)
            write_file(dir.filePath(CSV_FILENAME), *products);
        if (errors)
            write_file(dir.filePath(ERROR_CSV_FILENAME), *errors);

        const ProgramRun run = run_program({ u"--retry-failed"_s, u"--domain"_s, shop.domain(),
                                             u"--output-dir"_s, output_dir.path() },
                                           environment_with_key());
        QCOMPARE(run.exit_code, 5);
        QVERIFY2(run.status.contains(".csv"), run.status);
        QCOMPARE(shop.requests().size(), 0);
        // Existence is checked in both directions: a file that was missing must not have been
        // created by the refused run, and one that was there must not have been removed.
        QCOMPARE(QFile::exists(dir.filePath(CSV_FILENAME)), products.has_value());
        if (products)
            QCOMPARE(read_file(dir.filePath(CSV_FILENAME)), *products);
        QCOMPARE(QFile::exists(dir.filePath(ERROR_CSV_FILENAME)), errors.has_value());
        if (errors)
            QCOMPARE(read_file(dir.filePath(ERROR_CSV_FILENAME)), *errors);
    }
};

VELMORA_TEST_MAIN(TestConsoleProgram, QCoreApplication)
#include "tst_console_program.moc"
