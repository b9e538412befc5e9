// The console program as a scheduled job meets it, run in this process through its library:
// the last export survives every stop, a stop is continued with --resume, --retry-failed only
// vouches for a finished run, one run per folder, the cause of a connection failure on standard
// error, and the closing summary line.
#include "console_program_run.h"
#include "export_files.h"
#include "fake_shop.h"
#include "file_contents.h"
#include "file_size_limit.h"
#include "product_row.h"
#include "shop_client.h"
#include "shop_script.h"
#include "stop_signals.h"
#include "strict_csv.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;

namespace {

const QString KEY = CONSOLE_TEST_KEY;
// With its CR LF this is the exact size of a product file that holds no page yet. The waits below
// compare file sizes with it to tell that a page has been written.
const QByteArray PRODUCT_HEADER = product_column_names().join(u',').toUtf8() + "\r\n";
// Also the whole content expected of an error file when no page failed, so the tests compare
// complete files with it.
const QByteArray ERROR_HEADER = u"Numer Strony,Czas,Błąd\r\n"_s.toUtf8();
// Has to match the name the program writes. QFileInfo gives size 0 for a file that is not there,
// so with a wrong name the waits on this file would not see a page and the stop would not be sent.
const QString PARTIAL_PRODUCTS = u".produkty_pobrane.csv.partial"_s;
const QString STATE = u".velmora-export.state"_s;

// The product records without the header, sorted: pages of parallel runs come in any order.
QList<QList<QByteArray>> sorted_products(const QByteArray &csv)
{
    // Aborts on a malformed or empty file instead of returning an empty list: two broken files
    // would otherwise compare as equal. It also guarantees that there is a header record to
    // remove.
    StrictCsv read = read_strict_csv(csv);
    if (!read.error.isEmpty() || read.records.isEmpty())
        qFatal("not a product file of ours: %s", qPrintable(read.error));
    read.records.removeFirst();
    // Records compare field by field as bytes, so page "10" sorts before "2". That is good enough
    // here, as the order only has to be the same on both sides of a comparison.
    std::sort(read.records.begin(), read.records.end());
    return read.records;
}

// For the installed program in a child process.
QProcessEnvironment program_environment()
{
    // The child keeps the rest of the caller's environment. Inserting replaces a key or
    // certificate setting already there, so the developer's own values don't reach the run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SSL_CERT_FILE"_s, fakeshop::test_ca_bundle_path());
    environment.insert(u"VELMORA_API_KEY"_s, KEY);
    return environment;
}

// The domain's place is relied on: continuing_refuses_what_it_cannot_vouch_for overwrites element
// 1 to point a run at another shop. Tests append further options at the end.
QStringList run_options(const QString &domain, const QTemporaryDir &dir, int workers = 1)
{
    return { u"--domain"_s,     domain,    u"--workers"_s, QString::number(workers),
             u"--output-dir"_s, dir.path() };
}

// True once the run has written a page to its partial product file.
std::function<bool()> once_a_page_is_written(const QTemporaryDir &dir,
                                             const std::function<void()> &action)
{
    // Holds the folder by reference, so the QTemporaryDir must outlive the run that calls this;
    // the action is copied. The result is false until the partial file has grown past its header,
    // and the action is run just before the first true.
    return [&dir, action] {
        if (QFileInfo(QDir(dir.path()).filePath(PARTIAL_PRODUCTS)).size() <= PRODUCT_HEADER.size())
            return false;
        action();
        return true;
    };
}

// A port on the loopback where nothing listens: bound for a moment to learn a free one.
quint16 closed_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port stays 0, which asks the kernel to choose a free one at bind. getsockname
    // then reads back the number it chose.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    if (fd < 0 || ::bind(fd, generic, length) != 0 || ::getsockname(fd, generic, &length) != 0)
        qFatal("no free port on the loopback");
    ::close(fd);
    // The address holds the port in network byte order. On a little-endian machine port 8080
    // (0x1F90) would read as 0x901F, 36895, without the conversion.
    return ntohs(address.sin_port);
}

// The ways a run is cut short. The test that uses them picks its preparation by the value: a
// signal, a jump of the clock or a limit on file size.
enum class Stop {
    Terminate,
    HangUp,
    TimeLimit,
    WriteError,
};

} // namespace

// Most tests here make a folder with one run, finished or cut short, then start another on it and
// compare exit code, output, files and the requests the shop received. Shops and folders are local
// to a test, so tests don't depend on each other's files. Runs go through ConsoleProgram inside
// this process; the tests that need a run to be killed outright, or to hold the folder while
// another one starts, launch the installed program as a child.
class TestUnattendedExport : public QObject
{
    Q_OBJECT

private slots:
    // As the program's main() names it: its lines and the commands it suggests carry the name.
    void initTestCase()
    {
        // Qt Test calls this slot once, before the tests. The name is expected in the summary line
        // and in the suggested resume command, the version in the output of -V.
        QCoreApplication::setApplicationName(u"velmora-export"_s);
        QCoreApplication::setApplicationVersion(u"9.9.9"_s);
    }

    void a_stop_keeps_the_export_and_resume_completes_it_data()
    {
        QTest::addColumn<Stop>("stop");
        QTest::addColumn<int>("exit_code");
        // A run ended by a signal reports 128 plus its number: SIGTERM is 15, giving 143, and
        // SIGHUP is 1, giving 129.
        QTest::newRow("SIGTERM") << Stop::Terminate << 143;
        QTest::newRow("SIGHUP") << Stop::HangUp << 129;
        QTest::newRow("--max-time") << Stop::TimeLimit << 124;
        QTest::newRow("write error") << Stop::WriteError << 4;
    }

    void a_stop_keeps_the_export_and_resume_completes_it()
    {
        QFETCH(Stop, stop);
        QFETCH(int, exit_code);
        FakeShop shop(catalogue_of(12));
        QTemporaryDir dir;
        const QStringList options = run_options(shop.domain(), dir);
        ConsoleProgram program;
        // A complete run first: its two files are the last export, which the stopped run must
        // leave byte for byte as it was.
        QCOMPARE(program.run(options).exit_code, 0);
        const QByteArray products = read_file(dir.filePath(CSV_FILENAME));
        const QByteArray errors = read_file(dir.filePath(ERROR_CSV_FILENAME));

        StopSignals stop_signals;
        program.stop_signals = &stop_signals;
        // Optional so that the limit can be set for one kind of stop and lifted before the test
        // ends. It has to be gone before the resume, which writes the product file in full.
        std::optional<FileSizeLimit> limit;
        QStringList stopped_options = options;
        std::function<bool()> during;
        // A write error ends the run by itself; a stop needs the run still going when it lands.
        if (stop != Stop::WriteError)
            hold_page(shop, 11);
        if (stop == Stop::Terminate || stop == Stop::HangUp) {
            // The program runs inside this process, so the signal is sent to the test's own pid.
            const int signal_number = stop == Stop::Terminate ? SIGTERM : SIGHUP;
            during = once_a_page_is_written(dir, [=] { ::kill(::getpid(), signal_number); });
        }
        if (stop == Stop::TimeLimit) {
            // Added to the stopped run's options alone; the resume goes without a limit. Moving
            // the program's clock on by 3 hours passes the 2 hours at once, with no real waiting.
            stopped_options += { u"--max-time"_s, u"2h"_s };
            during = once_a_page_is_written(dir,
                                            [&] { program.clock.advance(std::chrono::hours(3)); });
        }
        // Half the size of the finished file lets some pages through before the writing fails. The
        // check further down that fewer than 12 pages are fetched again needs at least one page
        // kept.
        if (stop == Stop::WriteError)
            limit.emplace(products.size() / 2);
        const ProgramRun stopped = program.run(stopped_options, during);
        limit.reset();
        // The stop may have landed before the held page was asked for: the resume asks then.
        shop.release_held_replies();
        QVERIFY2(stopped.exit_code == exit_code, stopped.output + stopped.status);
        QCOMPARE(read_file(dir.filePath(CSV_FILENAME)), products);
        QCOMPARE(read_file(dir.filePath(ERROR_CSV_FILENAME)), errors);
        QVERIFY2(stopped.summary().contains("resume=\"velmora-export --resume "), stopped.output);

        // A new process in the field, which has had no signal yet.
        program.stop_signals = nullptr;
        const ProgramRun resumed = program.run(options + QStringList { u"--resume"_s });
        QVERIFY2(resumed.exit_code == 0, resumed.output + resumed.status);
        QCOMPARE(sorted_products(read_file(dir.filePath(CSV_FILENAME))), sorted_products(products));
        QCOMPARE(read_file(dir.filePath(ERROR_CSV_FILENAME)), ERROR_HEADER);
        QVERIFY(!QFile::exists(dir.filePath(PARTIAL_PRODUCTS)));
        // Only the pages the stopped run had not written were asked for again.
        QVERIFY2(resumed.output.count("SUKCES") < 12, resumed.output);
        // The summary counts the export as a whole, the pages kept from the stopped run included,
        // while the SUKCES lines counted above belong to the resumed run alone.
        QVERIFY2(resumed.summary().contains("pages_written=12 "), resumed.summary());
    }

    // A page that failed before the stop is the error file's: --resume asks for it no more, so
    // it never stands in both files nor counts twice.
    void resume_leaves_the_pages_that_failed_before_the_stop()
    {
        // Pages are numbered from 0, so page 5 is the last of the six. Holding it keeps the run
        // going while page 2 uses up its failing replies.
        FakeShop shop(catalogue_of(6));
        shop.script(2, failing_replies(15, 503));
        hold_page(shop, 5);
        QTemporaryDir dir;
        const QStringList options = run_options(shop.domain(), dir);
        ConsoleProgram program;
        StopSignals stop_signals;
        program.stop_signals = &stop_signals;
        const QString partial_errors = dir.filePath(u".bledy_pobierania.csv.partial"_s);
        // Waits on the error file, not the product file: the signal must land after page 2 has
        // been recorded as failed. Stopped any earlier, page 2 would still be open and the resume
        // would be right to ask for it.
        const ProgramRun stopped = program.run(options, [&] {
            if (QFileInfo(partial_errors).size() <= ERROR_HEADER.size())
                return false;
            ::kill(::getpid(), SIGTERM);
            return true;
        });
        shop.release_held_replies();
        QVERIFY2(stopped.exit_code == 143, stopped.output + stopped.status);

        program.stop_signals = nullptr;
        // The shop's list of requests runs on across both runs, and the stopped run did ask for
        // page 2. Skipping that many entries leaves just the requests of the resume.
        const qsizetype requests_before = shop.requests().size();
        const ProgramRun resumed = program.run(options + QStringList { u"--resume"_s });
        // The export holds a failed page, whichever run it failed in.
        QVERIFY2(resumed.exit_code == 1, resumed.output + resumed.status);
        const QList<fakeshop::ReceivedRequest> requests = shop.requests().mid(requests_before);
        QVERIFY(std::none_of(requests.begin(), requests.end(), [](const auto &request) {
            return request.body == search_request_body(2);
        }));
        // Six pages less the failed one leaves 5 written, and at three products a page that makes
        // 15.
        QVERIFY2(resumed.summary().contains(" pages_written=5 pages_failed=1 products=15 "),
                 resumed.summary());
        QCOMPARE(sorted_products(read_file(dir.filePath(CSV_FILENAME))).size(), 5 * 3);
        const StrictCsv errors = read_strict_csv(read_file(dir.filePath(ERROR_CSV_FILENAME)));
        // One header and one error record. A page recorded once by the stopped run and again by
        // the resume would make it three.
        QCOMPARE(errors.records.size(), 1 + 1);
        QCOMPARE(errors.records.last().first(), QByteArray("2"));
    }

    // kill -9 in the middle of a run: the export stays, and --resume cuts the partial files back
    // to what the state vouches for and completes them.
    void a_crash_keeps_the_export_and_resume_completes_it()
    {
        FakeShop shop(catalogue_of(30));
        QTemporaryDir dir;
        const QStringList options = run_options(shop.domain(), dir, 2);
        ConsoleProgram program;
        QCOMPARE(program.run(options).exit_code, 0);
        const QMap<QString, QByteArray> export_files = folder_contents(dir.path());

        // Without a page held back the child could finish and replace the export before the kill
        // reaches it.
        hold_page(shop, 29);
        // A child process, because SIGKILL can't be caught and would end the test along with the
        // program.
        QProcess crashing;
        crashing.setProcessEnvironment(program_environment());
        crashing.start(QString::fromUtf8(VELMORA_EXPORT), options);
        QVERIFY(crashing.waitForStarted());
        // Polls for up to 20 seconds. The resume below needs a state file that speaks of a partial
        // run, so the kill has to wait until the child has written one.
        QTRY_VERIFY_WITH_TIMEOUT(read_file(dir.filePath(STATE)).contains("state=partial"), 20'000);
        ::kill(pid_t(crashing.processId()), SIGKILL);
        QVERIFY(crashing.waitForFinished(10'000));
        // CrashExit shows that the child died of the signal and did not end by itself beforehand.
        QCOMPARE(crashing.exitStatus(), QProcess::CrashExit);
        // The shop lives in the test and outlasts the child. Page 29 has to be answered from here
        // on, as the resume asks for it.
        shop.release_held_replies();
        QCOMPARE(read_file(dir.filePath(CSV_FILENAME)), export_files.value(CSV_FILENAME));
        QCOMPARE(read_file(dir.filePath(ERROR_CSV_FILENAME)),
                 export_files.value(ERROR_CSV_FILENAME));

        // The stopped run was another process, so the files in the folder are all that this one
        // has to go on.
        const ProgramRun resumed = program.run(options + QStringList { u"--resume"_s });
        QVERIFY2(resumed.exit_code == 0, resumed.output + resumed.status);
        QCOMPARE(sorted_products(read_file(dir.filePath(CSV_FILENAME))),
                 sorted_products(export_files.value(CSV_FILENAME)));
        QCOMPARE(read_file(dir.filePath(ERROR_CSV_FILENAME)), ERROR_HEADER);
    }

    void a_plain_run_over_a_stopped_one_starts_afresh_and_says_so()
    {
        FakeShop shop(catalogue_of(12));
        hold_page(shop, 11);
        QTemporaryDir dir;
        const QStringList options = run_options(shop.domain(), dir);
        ConsoleProgram program;
        StopSignals stop_signals;
        program.stop_signals = &stop_signals;
        const auto terminate = once_a_page_is_written(dir, [] { ::kill(::getpid(), SIGTERM); });
        QCOMPARE(program.run(options, terminate).exit_code, 143);
        // Makes sure there is something to lose: the checks below mean little unless the stopped
        // run left its partial file.
        QVERIFY(QFile::exists(dir.filePath(PARTIAL_PRODUCTS)));
        shop.release_held_replies();

        // Refused on its key, a run has not begun: the stopped run stays for --resume.
        const QMap<QString, QByteArray> stopped = folder_contents(dir.path());
        program.stop_signals = nullptr;
        // A second program object, so that taking the key away doesn't touch the environment of
        // the one that runs afterwards.
        ConsoleProgram keyless;
        keyless.environment.remove(u"VELMORA_API_KEY"_s);
        QCOMPARE(keyless.run(options).exit_code, 2);
        // Compares names and contents together, so a file added, removed or changed by the refused
        // run shows up here.
        QCOMPARE(folder_contents(dir.path()), stopped);

        const ProgramRun afresh = program.run(options);
        QCOMPARE(afresh.exit_code, 0);
        QVERIFY2(afresh.output.contains("zaczynam od nowa"), afresh.output);
        // All twelve pages are fetched, those the stopped run had already written included. A run
        // that quietly continued would report fewer.
        QCOMPARE(afresh.output.count("SUKCES"), 12);
        QCOMPARE(sorted_products(read_file(dir.filePath(CSV_FILENAME))).size(), 12 * 3);
        QVERIFY(!QFile::exists(dir.filePath(PARTIAL_PRODUCTS)));
    }

    void a_retry_counts_only_the_pages_that_fail_again_data()
    {
        // Pages 1 and 3 of five fail in the first run, which leaves 3 written. A retry that fixes
        // both reaches 5 pages and 15 products; one that fixes page 1 alone reaches 4 pages and 12
        // products.
        QTest::addColumn<QList<int>>("failing_again");
        QTest::addColumn<QByteArray>("counts");
        QTest::newRow("every failed page fixed")
            << QList<int>() << QByteArray(" pages_written=5 pages_failed=0 products=15 ");
        QTest::newRow("one failed page fixed, one failing again")
            << QList<int> { 3 } << QByteArray(" pages_written=4 pages_failed=1 products=12 ");
    }

    // The summary and the record the next retry starts from hold the pages still failing.
    void a_retry_counts_only_the_pages_that_fail_again()
    {
        QFETCH(QList<int>, failing_again);
        QFETCH(QByteArray, counts);
        FakeShop shop(catalogue_of(5));
        // The first run uses up these replies, so that a page listed here answers normally in the
        // retry unless it is scripted again.
        for (const int page : { 1, 3 })
            shop.script(page, failing_replies(15, 500));
        QTemporaryDir dir;
        const QStringList options = run_options(shop.domain(), dir);
        ConsoleProgram program;
        QCOMPARE(program.run(options).exit_code, 1);

        // Scripted only after the first run has ended, so that these failures meet the retry.
        for (const int page : failing_again)
            shop.script(page, failing_replies(15, 500));
        const QStringList retry = options + QStringList { u"--retry-failed"_s };
        const ProgramRun retried = program.run(retry);
        QVERIFY2(retried.exit_code == (failing_again.isEmpty() ? 0 : 1), retried.output);
        QVERIFY2(retried.summary().contains(counts), retried.summary());
        if (failing_again.isEmpty())
            return;
        // Its error file and its record of the run agree: another retry takes them.
        const ProgramRun again = program.run(retry);
        QVERIFY2(again.exit_code == 0, again.output + again.status);
        QVERIFY2(again.summary().contains(" pages_written=5 pages_failed=0 products=15 "),
                 again.summary());
    }

    // A link an admin put in place of a file keeps leading to the export, through a run and a
    // retry of its failed pages.
    void an_export_behind_a_link_stays_behind_it()
    {
        FakeShop shop(catalogue_of(4));
        shop.script(2, failing_replies(15, 500));
        QTemporaryDir dir;
        // The link's target sits in a folder of its own, so the program can reach it only by
        // following the link.
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(u"towary.csv"_s);
        write_file(target, "stary eksport\r\n");
        QVERIFY(QFile::link(target, dir.filePath(CSV_FILENAME)));
        const QStringList options = run_options(shop.domain(), dir);
        ConsoleProgram program;
        QCOMPARE(program.run(options).exit_code, 1);
        // Renaming a new file onto the link would replace the link itself and leave the target
        // with its old content. symLinkTarget is empty for a plain file, so that would show here.
        QCOMPARE(QFileInfo(dir.filePath(CSV_FILENAME)).symLinkTarget(), target);
        // Three of the four pages were written, 9 products; the retry of page 2 brings the target
        // to 12.
        QCOMPARE(sorted_products(read_file(target)).size(), 3 * 3);

        const ProgramRun retry = program.run(options + QStringList { u"--retry-failed"_s });
        QVERIFY2(retry.exit_code == 0, retry.output + retry.status);
        QCOMPARE(QFileInfo(dir.filePath(CSV_FILENAME)).symLinkTarget(), target);
        QCOMPARE(sorted_products(read_file(target)).size(), 4 * 3);
    }

    void a_reader_sees_only_whole_exports()
    {
        QTemporaryDir dir;
        ConsoleProgram program;
        // Six pages against twenty later on, so the old and the new export can't have the same
        // bytes and a snapshot can be told to be one or the other.
        FakeShop last_night(catalogue_of(6, 1));
        QCOMPARE(program.run(run_options(last_night.domain(), dir)).exit_code, 0);
        const QByteArray old_export = read_file(dir.filePath(CSV_FILENAME));

        FakeShop tonight(catalogue_of(20, 2));
        hold_page(tonight, 19);
        // Equal snapshots fall together in the set, so however often the file is read, it should
        // end up with the old export and at most the new one.
        QSet<QByteArray> seen;
        bool looked_mid_run = false;
        const ProgramRun run = program.run(run_options(tonight.domain(), dir, 4), [&] {
            const QByteArray snapshot = read_file(dir.filePath(CSV_FILENAME));
            seen.insert(snapshot);
            // Pages are on the disk, in whichever file, and the last one is still to come.
            if (!looked_mid_run
                && (snapshot != old_export
                    || QFileInfo(dir.filePath(PARTIAL_PRODUCTS)).size() > PRODUCT_HEADER.size())) {
                // The page is released once, at the first sign of progress. A changed export
                // counts as such a sign too, so a program that wrote straight into the export
                // would still finish and then fail on the snapshots instead of waiting on the held
                // page.
                looked_mid_run = true;
                tonight.release_held_replies();
            }
            // Returns false even after the release, so as to go on taking snapshots while the new
            // export replaces the old one.
            return false;
        });
        QCOMPARE(run.exit_code, 0);
        // Proves that the file was read while page 19 was still outstanding. Without such a look,
        // the snapshots would say nothing about the middle of a run.
        QVERIFY(looked_mid_run);
        const QByteArray new_export = read_file(dir.filePath(CSV_FILENAME));
        QCOMPARE(sorted_products(new_export).size(), 60);
        QVERIFY(seen.contains(old_export));
        // Removing a value that isn't in the set does nothing, so it doesn't matter whether a look
        // happened to catch the new export. Whatever is left was neither export.
        seen.remove(old_export);
        seen.remove(new_export);
        QVERIFY2(seen.isEmpty(), QByteArray::number(seen.size()) + " other snapshots");
    }

    void continuing_refuses_what_it_cannot_vouch_for_data()
    {
        // The leftover is a keyword that the test matches by its parts: "stopped, other shop"
        // starts with "stopped" and contains "other shop", so both preparations apply. The reason
        // is a fragment to be found on standard error.
        QTest::addColumn<QString>("mode");
        // What is done to the folder of a finished run with one failed page.
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<QByteArray>("reason");

        const QString retry = u"--retry-failed"_s;
        const QString resume = u"--resume"_s;
        QTest::newRow("retry after a stop") << retry << u"stopped"_s << QByteArray("--resume");
        QTest::newRow("retry after a write error")
            << retry << u"write error"_s << QByteArray("--resume");
        QTest::newRow("retry on a product file cut mid-record")
            << retry << u"cut"_s << QByteArray("bajtów");
        QTest::newRow("retry on a product file with a torn record added")
            << retry << u"torn record"_s << QByteArray("bajtów");
        QTest::newRow("retry without a record of the run")
            << retry << u"no state"_s << QByteArray("kodem 0 lub 1");
        QTest::newRow("retry against another shop")
            << retry << u"other shop"_s << QByteArray("pochodzą ze sklepu");
        QTest::newRow("resume after a finished run")
            << resume << u"none"_s << QByteArray("kodem 1");
        QTest::newRow("resume against another shop")
            << resume << u"stopped, other shop"_s << QByteArray("pochodzą ze sklepu");
        QTest::newRow("resume of partial files cut short")
            << resume << u"stopped, partial cut"_s << QByteArray("nie zgadzają się");
    }

    // Exit 5 with the reason, nothing asked of the shop, nothing in the folder changed.
    void continuing_refuses_what_it_cannot_vouch_for()
    {
        QFETCH(QString, mode);
        QFETCH(QString, leftover);
        QFETCH(QByteArray, reason);
        FakeShop shop(catalogue_of(12));
        // Page 3 fails in the first run, which makes it end with 1 and gives --retry-failed a page
        // to retry in the rows that use it.
        shop.script(3, failing_replies(15, 500));
        QTemporaryDir dir;
        QStringList options = run_options(shop.domain(), dir);
        ConsoleProgram program;
        QCOMPARE(program.run(options).exit_code, 1);

        StopSignals stop_signals;
        program.stop_signals = &stop_signals;
        if (leftover.startsWith(u"stopped"_s)) {
            hold_page(shop, 11);
            const auto terminate = once_a_page_is_written(dir, [] { ::kill(::getpid(), SIGTERM); });
            QCOMPARE(program.run(options, terminate).exit_code, 143);
        }
        if (leftover == u"write error"_s) {
            // Room for the header and the state file, not for a page of products.
            const FileSizeLimit limit(PRODUCT_HEADER.size() + 1'000);
            QCOMPARE(program.run(options).exit_code, 4);
        }
        const QDir folder(dir.path());
        // Seven bytes take the closing CR LF and the end of the last record with them, so the file
        // is shorter than the run left it.
        if (leftover == u"cut"_s)
            QVERIFY(QFile::resize(folder.filePath(CSV_FILENAME),
                                  QFileInfo(folder.filePath(CSV_FILENAME)).size() - 7));
        // The opposite case: the file is longer than the run left it, and the added record has no
        // end.
        if (leftover == u"torn record"_s)
            write_file(folder.filePath(CSV_FILENAME),
                       read_file(folder.filePath(CSV_FILENAME)) + "1,Nazwa");
        if (leftover == u"no state"_s)
            QVERIFY(QFile::remove(folder.filePath(STATE)));
        // Five bytes past the header is less than the page the stopped run had written, so the
        // partial file holds less than its state claims.
        if (leftover == u"stopped, partial cut"_s)
            QVERIFY(QFile::resize(folder.filePath(PARTIAL_PRODUCTS), PRODUCT_HEADER.size() + 5));
        // Built in each case, so that the request count below can add up both shops. It has the
        // same number of pages as the first, so the size of the catalogue doesn't tell them apart.
        FakeShop other_shop(catalogue_of(12));
        if (leftover.contains(u"other shop"_s))
            options[1] = other_shop.domain();

        // Taken after the preparations above, so that the comparison covers the refused run and
        // nothing before it.
        const QMap<QString, QByteArray> before = folder_contents(dir.path());
        const qsizetype requests = shop.requests().size() + other_shop.requests().size();
        const ProgramRun refused = program.run(options + QStringList { mode });
        QVERIFY2(refused.exit_code == 5, refused.output + refused.status);
        QVERIFY2(refused.status.contains(reason), refused.status);
        QCOMPARE(shop.requests().size() + other_shop.requests().size(), requests);
        QCOMPARE(folder_contents(dir.path()), before);
    }

    void a_second_run_on_the_folder_is_refused_at_once()
    {
        FakeShop shop(catalogue_of(30));
        // Keeps the first run alive, and with it its hold on the folder, until the second has been
        // refused.
        hold_page(shop, 29);
        QTemporaryDir dir;
        QProcess first;
        first.setProcessEnvironment(program_environment());
        first.start(QString::fromUtf8(VELMORA_EXPORT), run_options(shop.domain(), dir, 2));
        QVERIFY(first.waitForStarted());
        const QByteArray pid = QByteArray::number(first.processId());
        // The lock file names the process that holds the folder. Until the child's pid stands
        // there, the second run could get the folder for itself.
        QTRY_COMPARE_WITH_TIMEOUT(read_file(dir.filePath(EXPORT_LOCK)).trimmed(), pid, 20'000);

        ConsoleProgram program;
        QElapsedTimer clock;
        clock.start();
        const ProgramRun second = program.run(run_options(shop.domain(), dir));
        QCOMPARE(second.exit_code, 75);
        // The first run can't end while its page is held, so a second run that waited for the
        // folder would go past this second.
        QVERIFY2(clock.elapsed() < 1'000, QByteArray::number(clock.elapsed()));
        // The reason, and the summary of a run that did not end with 0.
        const QList<QByteArray> complaint = second.status.trimmed().split('\n');
        QCOMPARE(complaint.size(), 2);
        QCOMPARE(complaint.last(), second.summary());
        QVERIFY2(complaint.first().contains(dir.path().toUtf8()) && complaint.first().contains(pid),
                 second.status);
        QVERIFY2(second.summary().contains(" exit=75"), second.output);

        shop.release_held_replies();
        QVERIFY(first.waitForFinished(60'000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(read_file(dir.filePath(ERROR_CSV_FILENAME)), ERROR_HEADER);
        // A run of the same catalogue in an untouched folder gives the products to expect.
        // Equality shows that the refused run took nothing from the first one's export and added
        // nothing to it.
        FakeShop clean(catalogue_of(30));
        QTemporaryDir clean_dir;
        QCOMPARE(program.run(run_options(clean.domain(), clean_dir)).exit_code, 0);
        QCOMPARE(sorted_products(read_file(dir.filePath(CSV_FILENAME))),
                 sorted_products(read_file(clean_dir.filePath(CSV_FILENAME))));
    }

    void a_connection_failure_names_its_cause_data()
    {
        // The cause must turn up word for word both on standard error and in the normal output, so
        // a change in the wording of these errors breaks its row.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("cause");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("refused") << u"refused"_s << QByteArray("Couldn't connect to server") << 3;
        QTest::newRow("name not resolved") << u"dns"_s << QByteArray("Could not resolve host") << 3;
        QTest::newRow("certificate not trusted")
            << u"self-signed"_s << QByteArray("SSL certificate problem") << 3;
        QTest::newRow("silent server") << u"silent"_s << QByteArray("przekroczony czas") << 3;
        QTest::newRow("wrong key") << u"401"_s << QByteArray("status błędu 401") << 77;
    }

    void a_connection_failure_names_its_cause()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, cause);
        QFETCH(int, exit_code);
        FakeShop shop(catalogue_of(2),
                      kind == u"self-signed"_s ? fakeshop::Certificate::SelfSigned
                                               : fakeshop::Certificate::Trusted);
        // Scripted for each kind, but it matters just for "401": the other kinds fail before an
        // HTTP reply could arrive, either in the certificate check or because the domain isn't
        // this shop's.
        shop.script(0, failing_replies(3, 401));
        fakeshop::SilentListener silent;
        QString domain = shop.domain();
        if (kind == u"refused"_s)
            domain = u"127.0.0.1:%1"_s.arg(closed_port());
        // A name longer than DNS allows fails in the resolver itself, before any query could
        // leave this machine.
        if (kind == u"dns"_s)
            domain = (QString(60, u'a') + u'.').repeated(5) + u"invalid"_s;
        QTemporaryDir dir;
        ConsoleProgram program;
        if (kind == u"silent"_s) {
            domain = silent.domain();
            // Its every attempt waits out the whole limit, which a loaded machine only lengthens.
            program.probe_timeout = std::chrono::milliseconds(100);
        }
        program.journal_on_stderr = true;
        const ProgramRun run = program.run(run_options(domain, dir));
        QVERIFY2(run.exit_code == exit_code, run.output + run.status);
        const QList<QByteArray> lines = run.status.trimmed().split('\n');
        // With at least two lines, the complaint checked as the first and the summary checked as
        // the last can't be the same line.
        QVERIFY2(lines.size() >= 2, run.status);
        // The number in angle brackets is the priority the systemd journal reads from the start of
        // a line: 3 is an error, 4 a warning and 6 plain information.
        QCOMPARE(lines.last(), "<6>" + run.summary());
        QVERIFY2(lines.first().startsWith("<3>velmora-export: [ERROR] Błąd połączenia!"),
                 run.status);
        QVERIFY2(lines.first().contains(cause), run.status);
        QVERIFY2(run.output.contains(cause), run.output);
        // The prefixes belong to the stream meant for the journal; on standard output they would
        // be noise.
        QVERIFY2(!run.output.contains("<3>"), run.output);
        QVERIFY(!run.output.contains("zakończyła pobieranie"));
    }

    // Cron mails standard error: a retry that later succeeded is no news for the admin.
    void a_warning_that_ends_well_stays_off_standard_error()
    {
        FakeShop shop(catalogue_of(3));
        // One refusal, after which the shop answers page 1 normally: the run has something to warn
        // about and still ends with 0.
        shop.script(1, failing_replies(1, 429));
        QTemporaryDir dir;
        ConsoleProgram program;
        program.journal_on_stderr = true;
        const ProgramRun run
            = program.run(run_options(shop.domain(), dir) + QStringList { u"-q"_s });
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.status, QByteArray());
        // Quiet: the warning and the summary alone.
        const QList<QByteArray> lines = run.output.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains("BŁĄD 429") && lines[1].startsWith("velmora-export summary "),
                 run.output);
    }

    // Under systemd both streams are the journal's one socket: each line once, with its priority.
    void one_journal_stream_gets_each_line_once()
    {
        FakeShop shop(catalogue_of(3));
        shop.script(1, failing_replies(1, 429));
        QTemporaryDir dir;
        ConsoleProgram program;
        program.journal_on_stderr = true;
        // Tells the program that its two streams end in the same place, so a warning written to
        // both would arrive twice; the count of "BŁĄD 429" below would then be 2.
        program.one_stream = true;
        const ProgramRun run = program.run(run_options(shop.domain(), dir));
        QCOMPARE(run.exit_code, 0);
        const QList<QByteArray> lines = run.status.trimmed().split('\n');
        QCOMPARE(run.status.count("BŁĄD 429"), 1);
        for (const QByteArray &line : lines) {
            // The warning alone is expected at priority 4. With any other line the loop insists on
            // 6, so a missing or doubled prefix fails here as well.
            const QByteArray priority = line.contains("BŁĄD 429") ? "<4>" : "<6>";
            QVERIFY2(line.startsWith(priority), line);
        }
        QVERIFY2(lines.last().startsWith("<6>velmora-export summary "), lines.last());
    }

    void the_summary_tells_how_the_run_ended_data()
    {
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("counts");
        QTest::newRow("0") << 0
                           << QByteArray(
                                  "pages_total=4 pages_written=4 pages_failed=0 products=12");
        QTest::newRow("1") << 1
                           << QByteArray("pages_total=4 pages_written=3 pages_failed=1 products=9");
        QTest::newRow("3") << 3
                           << QByteArray("pages_total=0 pages_written=0 pages_failed=0 products=0");
        // On Linux an open file can be written on after its name is gone, so all 4 pages count as
        // written. Only the exit code and the export field tell that no new export came of them.
        QTest::newRow("4: folder deleted during the run")
            << 4 << QByteArray("pages_total=4 pages_written=4 pages_failed=0 products=12");
        // The count after pages_written= is left open, since it depends on how far the run got
        // before SIGINT. The code is 128 plus that signal's number, 2.
        QTest::newRow("130") << 130 << QByteArray("pages_total=4 pages_written=");
    }

    void the_summary_tells_how_the_run_ended()
    {
        QFETCH(int, exit_code);
        QFETCH(QByteArray, counts);
        FakeShop shop(catalogue_of(4));
        if (exit_code == 1)
            shop.script(2, failing_replies(15, 503));
        // The run starts with page 0. When that fails, the number of pages stays unknown, which is
        // why this row expects a total of 0.
        if (exit_code == 3)
            shop.script(0, failing_replies(3, 503));
        QTemporaryDir dir;
        ConsoleProgram program;
        StopSignals stop_signals;
        program.stop_signals = &stop_signals;
        std::function<bool()> during;
        // Page 3 is the last of the four. These two cases act in the middle of a run, so it
        // mustn't finish first.
        if (exit_code == 4 || exit_code == 130)
            hold_page(shop, 3);
        if (exit_code == 4)
            during = once_a_page_is_written(dir, [&] {
                // The folder goes first and the page is released after it, so the run can't put
                // its export in place while the folder still exists.
                QDir(dir.path()).removeRecursively();
                shop.release_held_replies();
            });
        if (exit_code == 130)
            during = once_a_page_is_written(dir, [] { ::kill(::getpid(), SIGINT); });
        const ProgramRun run = program.run(run_options(shop.domain(), dir), during);
        QVERIFY2(run.exit_code == exit_code, run.output + run.status);

        // Static, so the pattern is compiled once for all the rows. Anchored at both ends, it
        // fixes the order of the fields and leaves no room for extra ones. The groups are 1
        // concurrency, 2 refused, 3 exit, 4 export and 5 the optional resume command, which is
        // empty when absent.
        static const QRegularExpression fields(
            u"^velmora-export summary "
            u"date=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(?:Z|[+-]\\d\\d:\\d\\d) "
            u"domain=127\\.0\\.0\\.1:\\d+ mode=run pages_total=\\d+ pages_written=\\d+ "
            u"pages_failed=\\d+ products=\\d+ duration_s=\\d+\\.\\d concurrency=(\\d+) "
            u"refused=(\\d+) exit=(\\d+) export=(replaced|kept)( resume=\"[^\"]+\")?$"_s);
        const QRegularExpressionMatch match = fields.match(QString::fromUtf8(run.summary()));
        QVERIFY2(match.hasMatch(), run.summary());
        // One worker: the shop's one answer at a time is all it is asked for, and none refused.
        QCOMPARE(match.captured(1).toInt(), exit_code == 3 ? 0 : 1);
        QCOMPARE(match.captured(2).toInt(), 0);
        QCOMPARE(match.captured(3).toInt(), exit_code);
        QVERIFY2(run.summary().contains(counts), run.summary());
        // An export with some failed pages, exit 1, still replaces the old one; from 3 upwards the
        // old one is kept.
        QCOMPARE(match.captured(4) == u"replaced"_s, exit_code <= 1);
        // A resume is offered for 4 and 130, where pages had been written, but not for 3, where
        // the run stopped at its first page and there is nothing to continue.
        QCOMPARE(!match.captured(5).isEmpty(), exit_code >= 4);
        QCOMPARE(run.output.contains("Velmora zakończyła pobieranie."), exit_code <= 1);
        if (exit_code >= 3)
            QVERIFY2(!run.status.isEmpty(), run.output);
    }

    void the_key_file_is_read_with_bounds_data()
    {
        // A kind that starts with 0 is the octal mode to give an ordinary key file. The open modes
        // are accepted with a warning, exit 0. An empty complaint means that standard error must
        // stay empty.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("complaint");
        QTest::newRow("owner alone") << u"0600"_s << 0 << QByteArray();
        QTest::newRow("world-readable") << u"0644"_s << 0 << QByteArray("chmod 600");
        QTest::newRow("group-readable") << u"0640"_s << 0 << QByteArray("chmod 600");
        QTest::newRow("FIFO without a writer") << u"fifo"_s << 2 << QByteArray("FIFO");
        QTest::newRow("/dev/zero") << u"/dev/zero"_s << 2 << QByteArray("urządzenie");
        QTest::newRow("first line of 5000 bytes") << u"long"_s << 2 << QByteArray("dłuższy");
    }

    void the_key_file_is_read_with_bounds()
    {
        QFETCH(QString, kind);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, complaint);
        FakeShop shop(catalogue_of(2));
        QTemporaryDir dir;
        QString key_file = dir.filePath(u"klucz"_s);
        if (kind.startsWith(u'0')) {
            write_file(key_file, KEY.toUtf8() + "\n");
            // Read in base 8: "0640" becomes 416, the value of the octal literal 0640. The mode is
            // set after writing because the mode of a new file depends on the umask.
            QVERIFY(::chmod(QFile::encodeName(key_file).constData(), kind.toUInt(nullptr, 8)) == 0);
        }
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
        // a program that simply opened it would hang. Mode 0600 leaves the file's type as the one
        // thing to complain about.
        if (kind == u"fifo"_s)
            QVERIFY(::mkfifo(QFile::encodeName(key_file).constData(), 0600) == 0);
        // This device delivers zero bytes without end and without a line break, so reading up to
        // the end of the first line would not finish.
        if (kind == u"/dev/zero"_s)
            key_file = kind;
        if (kind == u"long"_s)
            write_file(key_file, QByteArray(5000, 'k') + "\n");
        ConsoleProgram program;
        // With no variables set, the key can come only from the file; otherwise the run could
        // succeed without reading it.
        program.environment = {};
        const ProgramRun run = program.run(run_options(shop.domain(), dir)
                                           + QStringList { u"--key-file"_s, key_file });
        QVERIFY2(run.exit_code == exit_code, run.output + run.status);
        if (complaint.isEmpty())
            QCOMPARE(run.status, QByteArray());
        else
            QVERIFY2(run.status.contains(complaint), run.status);
        // Also checks the other direction: a run with a refused key file must not have sent the
        // shop a single request.
        QCOMPARE(shop.requests().isEmpty(), exit_code != 0);
    }

    void options_that_bound_the_run_data()
    {
        // The printed text may appear on either stream. The last column tells whether the run
        // should get as far as the shop: of these rows, only the valid time limit does.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<bool>("asks_the_shop");
        QTest::newRow("-v is refused, not taken for the version")
            << QStringList { u"-v"_s } << 2 << QByteArray("-V") << false;
        QTest::newRow("-V") << QStringList { u"-V"_s } << 0 << QByteArray("velmora-export 9.9.9\n")
                            << false;
        QTest::newRow("--max-time 0")
            << QStringList { u"--max-time"_s, u"0"_s } << 2 << QByteArray("--max-time") << false;
        QTest::newRow("--max-time 10 minutes") << QStringList { u"--max-time"_s, u"10min"_s } << 2
                                               << QByteArray("--max-time") << false;
        QTest::newRow("--max-time 1h30m")
            << QStringList { u"--max-time"_s, u"1h30m"_s } << 0 << QByteArray("exit=0") << true;
        QTest::newRow("--resume with --retry-failed")
            << QStringList { u"--resume"_s, u"--retry-failed"_s } << 2 << QByteArray("--resume")
            << false;
        // run_options already names a folder, so this row also expects the later --output-dir to
        // be the one that counts.
        QTest::newRow("folder missing")
            << QStringList { u"--output-dir"_s, u"/nonexistent/eksport"_s } << 4
            << QByteArray("/nonexistent/eksport") << false;
    }

    void options_that_bound_the_run()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, printed);
        QFETCH(bool, asks_the_shop);
        FakeShop shop(catalogue_of(2));
        QTemporaryDir dir;
        ConsoleProgram program;
        // Appended after the usual options, which by themselves make a run that succeeds, so the
        // outcome is down to the options of the row.
        const ProgramRun run = program.run(run_options(shop.domain(), dir) + options);
        QVERIFY2(run.exit_code == exit_code, run.output + run.status);
        QVERIFY2((run.output + run.status).contains(printed), run.output + run.status);
        QCOMPARE(!shop.requests().isEmpty(), asks_the_shop);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the code moc generates for it has to be
// included after the definition, as the next line does.
VELMORA_TEST_MAIN(TestUnattendedExport, QCoreApplication)
#include "tst_unattended_export.moc"
