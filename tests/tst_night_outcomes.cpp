// How each night ends, as an admin and a monitor see it: the exit code, the summary's fields,
// what standard error holds (what cron mails) and what the folder holds afterwards; a state
// that does not match its files refused; --status and its codes.
#include "console_program_run.h"
#include "export_files.h"
#include "fake_shop.h"
#include "file_contents.h"
#include "file_permissions_enforced.h"
#include "file_size_limit.h"
#include "product_row.h"
#include "shop_script.h"
#include "stop_signals.h"
#include "strict_csv.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;

namespace {

const QByteArray PRODUCT_HEADER = product_column_names().join(u',').toUtf8() + "\r\n";
const QString PARTIAL_PRODUCTS = u".produkty_pobrane.csv.partial"_s;
const QString STATE = u".velmora-export.state"_s;
constexpr int PAGES = 12;

enum class Night {
    Fresh,
    PagesFailed,
    NoProducts,
    RefusedKey,
    ResumeOverChangedShop,
    RetryOverChangedShop,
    RetryWithRefusedKey,
    RetryOnFullDisk,
    WriteErrorAtCommit,
    KilledThenStatus,
};

// What the folder holds after the night, against what it held before it.
enum class Afterwards {
    // Tonight's export, complete, and nothing staged beside it.
    ExportReplaced,
    // Last night's export byte for byte.
    ExportKept,
    // Every file byte for byte, hidden ones too.
    FolderUnchanged,
};

QMap<QString, QByteArray> export_of(const QString &path)
{
    return { { CSV_FILENAME, read_file(QDir(path).filePath(CSV_FILENAME)) },
             { ERROR_CSV_FILENAME, read_file(QDir(path).filePath(ERROR_CSV_FILENAME)) } };
}

QStringList run_options(const QString &domain, const QTemporaryDir &dir)
{
    return { u"--domain"_s, domain, u"--workers"_s, u"1"_s, u"--output-dir"_s, dir.path() };
}

QStringList status_options(const QTemporaryDir &dir)
{
    return { u"--status"_s, u"--output-dir"_s, dir.path() };
}

QProcessEnvironment program_environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SSL_CERT_FILE"_s, fakeshop::test_ca_bundle_path());
    environment.insert(u"VELMORA_API_KEY"_s, CONSOLE_TEST_KEY);
    return environment;
}

// Records after the header; a description may hold line ends of its own.
qsizetype record_count(const QString &path)
{
    const StrictCsv read = read_strict_csv(read_file(path));
    return read.error.isEmpty() ? read.records.size() - 1 : -1;
}

bool state_holds(const QTemporaryDir &dir, const QByteArray &text)
{
    return read_file(dir.filePath(STATE)).contains(text);
}

// The installed program in a child process, held at the shop's last page until let go.
class ChildRun
{
public:
    ChildRun(FakeShop &shop, const QTemporaryDir &dir)
    {
        hold_page(shop, PAGES - 1);
        m_process.setProcessEnvironment(program_environment());
        m_process.start(QString::fromUtf8(VELMORA_EXPORT), run_options(shop.domain(), dir));
    }
    ~ChildRun()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    ChildRun(const ChildRun &) = delete;
    ChildRun &operator=(const ChildRun &) = delete;

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// The state file with one line's value replaced: a neighbour's or a disk's damage.
void damage_state(const QTemporaryDir &dir, const QByteArray &key, const QByteArray &value)
{
    QList<QByteArray> lines = read_file(dir.filePath(STATE)).split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith(key + '='))
            line = key + '=' + value;
    }
    write_file(dir.filePath(STATE), lines.join('\n'));
}

QByteArray state_value(const QTemporaryDir &dir, const QByteArray &key)
{
    for (const QByteArray &line : read_file(dir.filePath(STATE)).split('\n')) {
        if (line.startsWith(key + '='))
            return line.sliced(key.size() + 1);
    }
    return {};
}

QByteArray summary_in(const QByteArray &output)
{
    const qsizetype start = output.lastIndexOf("velmora-export summary ");
    return start < 0 ? QByteArray() : output.sliced(start).split('\n').first();
}

// Every text in `texts`, in this order.
bool holds_in_order(const QByteArray &haystack, const QByteArrayList &texts)
{
    qsizetype from = 0;
    for (const QByteArray &text : texts) {
        from = haystack.indexOf(text, from);
        if (from < 0)
            return false;
        from += text.size();
    }
    return true;
}

} // namespace

class TestNightOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(u"velmora-export"_s);
        QCoreApplication::setApplicationVersion(u"9.9.9"_s);
    }

    void each_night_ends_as_it_happened_data()
    {
        QTest::addColumn<Night>("night");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArrayList>("summary");
        // Empty: standard error stays empty, and cron sends no mail.
        QTest::addColumn<QByteArrayList>("standard_error");
        QTest::addColumn<Afterwards>("afterwards");

        QTest::newRow("fresh") << Night::Fresh << 0
                               << QByteArrayList { "pages_written=12 ", "exit=0 ",
                                                   "export=replaced" }
                               << QByteArrayList {} << Afterwards::ExportReplaced;
        QTest::newRow("pages failed")
            << Night::PagesFailed << 1
            << QByteArrayList { "pages_failed=1 ", "exit=1 ", "export=replaced" }
            << QByteArrayList { "[STRONA 5] \u274C PORAŻKA",
                                "ponowi je: velmora-export "
                                "--retry-failed ",
                                "velmora-export summary " }
            << Afterwards::ExportReplaced;
        QTest::newRow("no products")
            << Night::NoProducts << 66
            << QByteArrayList { "pages_total=0 ", "products=0 ", "exit=66 ", "export=kept" }
            << QByteArrayList { "nie zwrócił żadnych towarów", "velmora-export summary " }
            << Afterwards::ExportKept;
        QTest::newRow("refused key")
            << Night::RefusedKey << 77 << QByteArrayList { "exit=77 ", "export=kept" }
            << QByteArrayList { "[ERROR] Błąd połączenia!", "401", "odrzucił klucz API",
                                "velmora-export summary " }
            << Afterwards::ExportKept;
        QTest::newRow("resume over a changed shop")
            << Night::ResumeOverChangedShop << 5
            << QByteArrayList { "mode=resume ", "exit=5 ", "export=kept" }
            << QByteArrayList { "Sklep ma teraz 14 stron", "bez --resume",
                                "velmora-export summary " }
            << Afterwards::FolderUnchanged;
        QTest::newRow("retry over a changed shop")
            << Night::RetryOverChangedShop << 5
            << QByteArrayList { "mode=retry-failed ", "exit=5 ", "export=kept" }
            << QByteArrayList { "Sklep ma teraz 14 stron", "bez --retry-failed",
                                "velmora-export summary " }
            << Afterwards::FolderUnchanged;
        QTest::newRow("retry with a refused key")
            << Night::RetryWithRefusedKey << 77
            << QByteArrayList { "mode=retry-failed ", "exit=77 ", "export=kept" }
            << QByteArrayList { "odrzucił klucz API", "velmora-export summary " }
            << Afterwards::ExportKept;
        // The copy the retried pages are added to does not fit: a night of its own all the same.
        QTest::newRow("retry on a full disk")
            << Night::RetryOnFullDisk << 4
            << QByteArrayList { "mode=retry-failed ", "exit=4 ", "export=kept",
                                "resume=\"velmora-export --retry-failed " }
            << QByteArrayList { "Błąd zapisu", "ponowi je: velmora-export --retry-failed ",
                                "velmora-export summary " }
            << Afterwards::ExportKept;
        QTest::newRow("write error at the commit")
            << Night::WriteErrorAtCommit << 4
            << QByteArrayList { "exit=4 ", "export=kept", "resume=\"velmora-export --resume " }
            << QByteArrayList { "Błąd zapisu", "dokończy je: velmora-export --resume ",
                                "velmora-export summary " }
            << Afterwards::ExportKept;
        QTest::newRow("killed run, then --status")
            << Night::KilledThenStatus << 2 << QByteArrayList { "exit=0 ", "export=replaced" }
            << QByteArrayList {} << Afterwards::ExportKept;
    }

    void each_night_ends_as_it_happened()
    {
        QFETCH(Night, night);
        QFETCH(int, exit_code);
        QFETCH(QByteArrayList, summary);
        QFETCH(QByteArrayList, standard_error);
        QFETCH(Afterwards, afterwards);
        FakeShop shop(catalogue_of(PAGES));
        QTemporaryDir dir;
        const QStringList options = run_options(shop.domain(), dir);
        ConsoleProgram program;
        StopSignals stop_signals;
        program.stop_signals = &stop_signals;
        if (night != Night::Fresh)
            QCOMPARE(program.run(options).exit_code, 0);
        QMap<QString, QByteArray> last_export = export_of(dir.path());

        QStringList night_options = options;
        std::function<bool()> during;
        std::optional<FilePermissionsEnforced> permissions;
        std::optional<FileSizeLimit> full_disk;
        switch (night) {
        case Night::Fresh:
            // A retry that succeeds is weather, not news.
            shop.script(5, failing_replies(1, 429));
            break;
        case Night::PagesFailed:
            shop.script(5, failing_replies(15, 500));
            break;
        case Night::NoProducts:
            shop.set_results_number_page("0");
            break;
        case Night::RefusedKey:
            shop.script(0, failing_replies(3, 401));
            break;
        case Night::ResumeOverChangedShop: {
            hold_page(shop, PAGES - 1);
            const auto terminate = [&] {
                if (!state_holds(dir, "state=partial"))
                    return false;
                ::kill(::getpid(), SIGTERM);
                return true;
            };
            QCOMPARE(program.run(options, terminate).exit_code, 143);
            program.stop_signals = nullptr;
            shop.release_held_replies();
            shop.set_results_number_page("14");
            night_options.append(u"--resume"_s);
            break;
        }
        case Night::RetryOverChangedShop:
        case Night::RetryWithRefusedKey:
        case Night::RetryOnFullDisk:
            shop.script(5, failing_replies(15, 500));
            QCOMPARE(program.run(options).exit_code, 1);
            last_export = export_of(dir.path());
            if (night == Night::RetryOverChangedShop)
                shop.set_results_number_page("14");
            else if (night == Night::RetryWithRefusedKey)
                shop.script(0, failing_replies(3, 401));
            else
                full_disk.emplace(QFileInfo(dir.filePath(CSV_FILENAME)).size() / 2);
            night_options.append(u"--retry-failed"_s);
            break;
        case Night::WriteErrorAtCommit:
            // Once the last page is in, nothing more can be written into the folder: the
            // commit's state and renames fail, as on a full disk.
            permissions.emplace();
            hold_page(shop, PAGES - 1);
            during = [&] {
                if (!state_holds(dir, "state=partial"))
                    return false;
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
                shop.release_held_replies();
                return true;
            };
            break;
        case Night::KilledThenStatus: {
            ChildRun killed(shop, dir);
            QTRY_VERIFY_WITH_TIMEOUT(state_holds(dir, "state=partial"), 20'000);
            ::kill(pid_t(killed.process().processId()), SIGKILL);
            QVERIFY(killed.process().waitForFinished(10'000));
            shop.release_held_replies();
            night_options = status_options(dir);
            break;
        }
        }
        const QMap<QString, QByteArray> before = folder_contents(dir.path());
        const qsizetype requests_before = shop.requests().size();
        const ProgramRun run = program.run(night_options, during);
        permissions.reset();
        full_disk.reset();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY2(run.exit_code == exit_code, run.output + run.status);
        QVERIFY2(holds_in_order(summary_in(run.output), summary), run.output);
        if (standard_error.isEmpty())
            QCOMPARE(run.status, QByteArray());
        else
            QVERIFY2(holds_in_order(run.status, standard_error), run.status);
        if (!standard_error.isEmpty())
            QVERIFY2(run.status.endsWith(summary_in(run.output) + '\n'), run.status);
        // A retry's warning is weather: the log has it, the admin's mail does not.
        QVERIFY2(!run.status.contains("(Próba "), run.status);
        // The night is on record: a monitor sees it failed.
        if (night == Night::RetryOnFullDisk)
            QCOMPARE(program.run(status_options(dir)).exit_code, 2);
        if (night == Night::RefusedKey || night == Night::RetryWithRefusedKey)
            QCOMPARE(shop.requests().size() - requests_before, 1);
        switch (afterwards) {
        case Afterwards::ExportReplaced: {
            const int failed = night == Night::PagesFailed ? 1 : 0;
            QCOMPARE(record_count(dir.filePath(ERROR_CSV_FILENAME)), failed);
            QCOMPARE(record_count(dir.filePath(CSV_FILENAME)), (PAGES - failed) * 3);
            QVERIFY(!QFile::exists(dir.filePath(PARTIAL_PRODUCTS)));
            QVERIFY(state_holds(dir, "state=complete"));
            break;
        }
        case Afterwards::ExportKept:
            QCOMPARE(export_of(dir.path()), last_export);
            break;
        case Afterwards::FolderUnchanged:
            QCOMPARE(folder_contents(dir.path()), before);
            break;
        }
        // Every command the night offers completes it.
        if (summary_in(run.output).contains("resume=\"velmora-export --resume ")) {
            const ProgramRun resumed = program.run(options + QStringList { u"--resume"_s });
            QVERIFY2(resumed.exit_code == 0, resumed.output + resumed.status);
            QCOMPARE(record_count(dir.filePath(CSV_FILENAME)), PAGES * 3);
        }
    }

    void a_damaged_state_changes_nothing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("key");
        // "+": appended to the value there; "header+N": N bytes past the product header.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("reason");

        const QString resume = u"--resume"_s;
        const QString retry = u"--retry-failed"_s;
        QTest::newRow("resume: pages beyond the shop's count")
            << resume << QByteArray("written") << QByteArray("+,40-45")
            << QByteArray("poza liczbą stron");
        QTest::newRow("resume: a page both written and failed")
            << resume << QByteArray("failed") << QByteArray("0") << QByteArray("dwa razy");
        QTest::newRow("resume: overlapping ranges")
            << resume << QByteArray("written") << QByteArray("+,0-1") << QByteArray("dwa razy");
        QTest::newRow("resume: a huge page total")
            << resume << QByteArray("pages_total") << QByteArray("99999999999")
            << QByteArray("większa");
        QTest::newRow("resume: a product size inside a record")
            << resume << QByteArray("product_bytes") << QByteArray("header+5")
            << QByteArray("nie kończy rekordu");
        QTest::newRow("retry: a complete run short of a page")
            << retry << QByteArray("written") << QByteArray("0-1,4-11") << QByteArray("11 z 12");
        QTest::newRow("retry: the error file lists other pages")
            << retry << QByteArray("written") << QByteArray("0-3,5-11")
            << QByteArray("inne strony");
    }

    // Exit 5 with the reason; nothing asked of the shop, nothing in the folder changed.
    void a_damaged_state_changes_nothing()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, reason);
        FakeShop shop(catalogue_of(PAGES));
        QTemporaryDir dir;
        const QStringList options = run_options(shop.domain(), dir);
        ConsoleProgram program;
        StopSignals stop_signals;
        program.stop_signals = &stop_signals;
        if (mode == u"--resume"_s) {
            hold_page(shop, PAGES - 1);
            const auto terminate = [&] {
                if (!state_holds(dir, "state=partial"))
                    return false;
                ::kill(::getpid(), SIGTERM);
                return true;
            };
            QCOMPARE(program.run(options, terminate).exit_code, 143);
            program.stop_signals = nullptr;
            shop.release_held_replies();
        } else {
            shop.script(3, failing_replies(15, 500));
            QCOMPARE(program.run(options).exit_code, 1);
            // Page 4 failed in place of page 3: the counts still add up.
            if (value == "0-3,5-11")
                damage_state(dir, "failed", "4");
        }
        if (value.startsWith('+'))
            value = state_value(dir, key) + value.sliced(1);
        if (value.startsWith("header+"))
            value = QByteArray::number(PRODUCT_HEADER.size() + value.sliced(7).toInt());
        damage_state(dir, key, value);

        const QMap<QString, QByteArray> before = folder_contents(dir.path());
        const qsizetype requests = shop.requests().size();
        const ProgramRun refused = program.run(options + QStringList { mode });
        QVERIFY2(refused.exit_code == 5, refused.output + refused.status);
        QVERIFY2(refused.status.contains(reason), refused.status);
        QCOMPARE(shop.requests().size(), requests);
        QCOMPARE(folder_contents(dir.path()), before);
    }

    void status_gives_the_monitor_its_code_data()
    {
        QTest::addColumn<QString>("last_night");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArrayList>("says");

        const QStringList none;
        const QStringList max_age { u"--max-age"_s, u"1h"_s };
        QTest::newRow("no record: UNKNOWN")
            << u"none"_s << none << 3 << QByteArrayList { "VELMORA-EXPORT UNKNOWN - " };
        QTest::newRow("a good night: OK")
            << u"good"_s << none << 0
            << QByteArrayList { "VELMORA-EXPORT OK - ",
                                "Ostatnie zakończone: velmora-export "
                                "summary ",
                                "exit=0 export=replaced", "Eksport z " };
        QTest::newRow("a good night within --max-age: OK")
            << u"good"_s << max_age << 0 << QByteArrayList { "VELMORA-EXPORT OK - " };
        QTest::newRow("a good night older than --max-age: WARNING")
            << u"good, two hours ago"_s << max_age << 1
            << QByteArrayList { "VELMORA-EXPORT WARNING - ", "--max-age" };
        QTest::newRow("pages failed: WARNING")
            << u"pages failed"_s << none << 1
            << QByteArrayList { "VELMORA-EXPORT WARNING - ", "exit=1 " };
        QTest::newRow("no products kept a stale export: CRITICAL")
            << u"no products"_s << none << 2
            << QByteArrayList { "VELMORA-EXPORT CRITICAL - ", "exit=66 export=kept" };
        QTest::newRow("a run under way after a good night: OK, and says so")
            << u"under way"_s << none << 0
            << QByteArrayList { "VELMORA-EXPORT OK - ", "Pobieranie trwa.", "exit=0 " };
    }

    void status_gives_the_monitor_its_code()
    {
        QFETCH(QString, last_night);
        QFETCH(QStringList, options);
        QFETCH(int, exit_code);
        QFETCH(QByteArrayList, says);
        FakeShop shop(catalogue_of(PAGES));
        QTemporaryDir dir;
        ConsoleProgram program;
        if (last_night == u"pages failed"_s)
            shop.script(3, failing_replies(15, 500));
        if (last_night != u"none"_s)
            QVERIFY(program.run(run_options(shop.domain(), dir)).exit_code <= 1);
        if (last_night == u"good, two hours ago"_s)
            program.clock.advance(std::chrono::hours(2));
        if (last_night == u"no products"_s) {
            shop.set_results_number_page("0");
            QCOMPARE(program.run(run_options(shop.domain(), dir)).exit_code, 66);
        }
        std::optional<ChildRun> under_way;
        if (last_night == u"under way"_s) {
            under_way.emplace(shop, dir);
            QTRY_VERIFY_WITH_TIMEOUT(state_holds(dir, "state=partial"), 20'000);
        }
        const QMap<QString, QByteArray> before = folder_contents(dir.path());

        const ProgramRun status = program.run(status_options(dir) + options);
        QVERIFY2(status.exit_code == exit_code, status.output + status.status);
        QVERIFY2(holds_in_order(status.output, says), status.output);
        QCOMPARE(status.status, QByteArray());
        if (under_way) {
            shop.release_held_replies();
            QVERIFY(under_way->process().waitForFinished(60'000));
            QCOMPARE(under_way->process().exitCode(), 0);
        } else {
            QCOMPARE(folder_contents(dir.path()), before);
        }
    }
};

VELMORA_TEST_MAIN(TestNightOutcomes, QCoreApplication)
#include "tst_night_outcomes.moc"
