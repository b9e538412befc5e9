// After a power loss, the folder holds the last good export or tonight's whole one, never an
// empty or torn file: each staged file reaches the disk before the rename that puts it in
// place, and the renames reach it after, whichever front end lands the export.
#include "console_program_run.h"
#include "downloader_thread.h"
#include "export_files.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "shop_script.h"
#include "sync_journal.h"
#include "temporary_working_dir.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;

namespace {

enum class Landing {
    ConsoleRun,
    ConsoleRetry,
    WindowRun,
};

QStringList console_options(const FakeShop &shop, const QString &folder)
{
    return { u"--domain"_s, shop.domain(), u"--workers"_s, u"2"_s, u"--output-dir"_s, folder };
}

} // namespace

class TestDurableLanding : public QObject
{
    Q_OBJECT

private slots:
    void each_file_is_on_disk_before_it_replaces_the_export_data()
    {
        QTest::addColumn<Landing>("landing");
        QTest::newRow("the console program's run") << Landing::ConsoleRun;
        QTest::newRow("the console program's retry of failed pages") << Landing::ConsoleRetry;
        QTest::newRow("the window's run") << Landing::WindowRun;
    }

    void each_file_is_on_disk_before_it_replaces_the_export()
    {
        QFETCH(Landing, landing);
        FakeShop shop(catalogue_of(4));
        // An error file with a record in it, or, for the retry, one to retry.
        shop.script(1, failing_replies(15, 503));
        const TemporaryWorkingDir folder;
        QVERIFY(folder.entered());
        ConsoleProgram program;
        const QStringList options = console_options(shop, folder.path());
        if (landing == Landing::ConsoleRetry)
            QCOMPARE(program.run(options).exit_code, 1);

        const SyncJournal journal;
        if (landing == Landing::WindowRun) {
            FakeClock clock;
            DownloaderThread thread(shop.domain(), CONSOLE_TEST_KEY, 2,
                                    fake_clock_environment(clock));
            thread.start();
            QVERIFY(thread.wait(QDeadlineTimer(std::chrono::minutes(2))));
        } else {
            const QStringList retry = landing == Landing::ConsoleRetry
                ? QStringList { u"--retry-failed"_s }
                : QStringList();
            const ProgramRun run = program.run(options + retry);
            QVERIFY2(run.exit_code == 0 || run.exit_code == 1, run.output + run.status);
        }

        for (const QString &name : { CSV_FILENAME, ERROR_CSV_FILENAME }) {
            const QString why_not = journal.why_not_durable(folder.path(), name);
            QVERIFY2(why_not.isEmpty(), qPrintable(why_not));
        }
    }
};

VELMORA_TEST_MAIN(TestDurableLanding, QCoreApplication)
#include "tst_durable_landing.moc"
