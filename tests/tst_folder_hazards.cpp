// What a careless or hostile neighbour, a crash or an admin's rearranging does to the export
// folder of the console program, run in this process through its library: each hazard ends
// with the exit code that says what happened, and the folder holds what it should afterwards.
#include "console_program_run.h"
#include "fake_shop.h"
#include "file_contents.h"
#include "product_row.h"
#include "shop_script.h"
#include "stop_signals.h"
#include "sync_journal.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;
using fakeshop::Reply;

namespace {

const QString PRODUCTS = u"produkty_pobrane.csv"_s;
const QString ERRORS = u"bledy_pobierania.csv"_s;
const QString PARTIAL_PRODUCTS = u".produkty_pobrane.csv.partial"_s;
const QString PARTIAL_ERRORS = u".bledy_pobierania.csv.partial"_s;
const QString STATE = u".velmora-export.state"_s;
const QString LOCK = u".velmora-export.lock"_s;
const QByteArray ERROR_HEADER = u"Numer Strony,Czas,Błąd\r\n"_s.toUtf8();
const QByteArray PRIVATE = "a private file of the user who runs the export\n";
// Not the user who runs the tests, nor root.
constexpr uid_t NEIGHBOUR = 65534;

enum class Hazard {
    FolderReplaced,
    LinkIntoAnotherFileSystem,
    NeighboursLinkAtExportName,
    NeighboursLinkAtHiddenName,
    FifoAtErrorFile,
    CrashBetweenRenames,
};

QStringList run_options(const QString &domain, const QString &folder)
{
    return { u"--domain"_s, domain, u"--workers"_s, u"1"_s, u"--output-dir"_s, folder };
}

// Every name in the folder, hidden ones too, but the lock, which each run opens.
QStringList names_in(const QString &folder)
{
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(LOCK);
    names.sort();
    return names;
}

bool same_file_system(const QString &first, const QString &second)
{
    struct stat one
    {
    };
    struct stat other
    {
    };
    return ::stat(QFile::encodeName(first).constData(), &one) == 0
        && ::stat(QFile::encodeName(second).constData(), &other) == 0 && one.st_dev == other.st_dev;
}

// A link at `name` in `folder` to a private file elsewhere, given to another user, as one with
// write access to a shared folder could plant it.
bool plant_neighbours_link(const QString &folder, const QString &name, const QString &target)
{
    const QByteArray link = QFile::encodeName(QDir(folder).filePath(name));
    return QFile::link(target, QDir(folder).filePath(name))
        && ::lchown(link.constData(), NEIGHBOUR, NEIGHBOUR) == 0;
}

void replace_state_kind(const QString &path)
{
    QByteArray state = read_file(path);
    state.replace("state=complete\n", "state=partial\n");
    write_file(path, state + "landing=0\n");
}

} // namespace

class TestFolderHazards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(u"velmora-export"_s);
        QCoreApplication::setApplicationVersion(u"9.9.9"_s);
    }

    void each_hazard_ends_as_it_should_data()
    {
        QTest::addColumn<Hazard>("hazard");
        QTest::addColumn<QStringList>("extra_options");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("files_after");

        const QStringList fresh_export { ERRORS, STATE, PRODUCTS };
        // A folder renamed away and a new one made at its path while a page is on its way:
        // files landed in the old one would be where nobody looks.
        QTest::newRow("folder replaced during the run")
            << Hazard::FolderReplaced << QStringList() << 4 << QStringList();
        // The partial file is made beside the link's target, so the rename does not cross
        // file systems, and the link stays.
        QTest::newRow("export behind a link into another file system")
            << Hazard::LinkIntoAnotherFileSystem << QStringList() << 0 << fresh_export;
        QTest::newRow("a neighbour's link at the export name")
            << Hazard::NeighboursLinkAtExportName << QStringList() << 4 << QStringList { PRODUCTS };
        // Removed and made afresh, never followed: neither written through nor a reason to fail.
        QTest::newRow("a neighbour's link at the state's temporary name")
            << Hazard::NeighboursLinkAtHiddenName << QStringList() << 0 << fresh_export;
        // Opening it would wait for a writer that never comes, the lock held meanwhile.
        QTest::newRow("a FIFO at the error file, then --retry-failed")
            << Hazard::FifoAtErrorFile << QStringList { u"--retry-failed"_s } << 4 << fresh_export;
        // The new product file landed, the new error file still partial: each next run lands
        // it before anything else.
        QTest::newRow("crash between the renames, then --retry-failed")
            << Hazard::CrashBetweenRenames << QStringList { u"--retry-failed"_s } << 0
            << fresh_export;
        QTest::newRow("crash between the renames, then --resume")
            << Hazard::CrashBetweenRenames << QStringList { u"--resume"_s } << 5 << fresh_export;
        QTest::newRow("crash between the renames, then a run refused for want of a key")
            << Hazard::CrashBetweenRenames << QStringList { u"--key-file"_s, u"/nonexistent"_s }
            << 2 << fresh_export;
    }

    void each_hazard_ends_as_it_should()
    {
        QFETCH(Hazard, hazard);
        QFETCH(QStringList, extra_options);
        QFETCH(int, exit_code);
        QFETCH(QStringList, files_after);

        FakeShop shop(catalogue_of(3));
        QTemporaryDir parent;
        const QString folder = parent.filePath(u"eksport"_s);
        QVERIFY(QDir().mkdir(folder));
        const QString private_file = parent.filePath(u"prywatny.txt"_s);
        write_file(private_file, PRIVATE);
        const QStringList options = run_options(shop.domain(), folder);
        ConsoleProgram program;
        std::function<bool()> during;
        std::function<void()> check_afterwards;
        std::optional<QTemporaryDir> elsewhere;
        qsizetype requests_before = 0;

        switch (hazard) {
        case Hazard::FolderReplaced: {
            Reply held;
            held.mode = Reply::Mode::Held;
            shop.script(2, { held });
            const QString moved = parent.filePath(u"eksport-przeniesiony"_s);
            during = [&shop, folder, moved] {
                if (QFileInfo(QDir(folder).filePath(PARTIAL_PRODUCTS)).size() == 0)
                    return false;
                if (!QDir().rename(folder, moved) || !QDir().mkdir(folder))
                    qFatal("cannot replace the folder");
                shop.release_held_replies();
                return true;
            };
            check_afterwards = [moved] {
                QVERIFY(!QFile::exists(QDir(moved).filePath(PRODUCTS)));
            };
            break;
        }
        case Hazard::LinkIntoAnotherFileSystem: {
            elsewhere.emplace(u"/dev/shm/velmora-test-XXXXXX"_s);
            if (!elsewhere->isValid() || same_file_system(elsewhere->path(), folder))
                QSKIP("needs /dev/shm on a file system of its own");
            const QString target = elsewhere->filePath(u"towary.csv"_s);
            write_file(target, "stary eksport\r\n");
            QVERIFY(QFile::link(target, QDir(folder).filePath(PRODUCTS)));
            check_afterwards = [&elsewhere, folder, target] {
                QCOMPARE(QFileInfo(QDir(folder).filePath(PRODUCTS)).symLinkTarget(), target);
                QVERIFY(read_file(target).startsWith(product_column_names().join(u',').toUtf8()));
                QCOMPARE(names_in(elsewhere->path()), QStringList { u"towary.csv"_s });
            };
            break;
        }
        case Hazard::NeighboursLinkAtExportName:
        case Hazard::NeighboursLinkAtHiddenName: {
            if (::geteuid() != 0)
                QSKIP("needs root to give a link another owner");
            const QString name
                = hazard == Hazard::NeighboursLinkAtExportName ? PRODUCTS : STATE + u".new"_s;
            QVERIFY(plant_neighbours_link(folder, name, private_file));
            check_afterwards = [&shop, hazard, private_file] {
                QCOMPARE(read_file(private_file), PRIVATE);
                // Refused before the first request.
                if (hazard == Hazard::NeighboursLinkAtExportName)
                    QCOMPARE(shop.requests().size(), 0);
            };
            break;
        }
        case Hazard::FifoAtErrorFile: {
            QCOMPARE(program.run(options).exit_code, 0);
            const QByteArray error_file = QFile::encodeName(QDir(folder).filePath(ERRORS));
            QVERIFY(QFile::remove(QDir(folder).filePath(ERRORS)));
            QCOMPARE(::mkfifo(error_file.constData(), 0600), 0);
            requests_before = shop.requests().size();
            check_afterwards = [&shop, &requests_before, error_file] {
                struct stat status
                {
                };
                QCOMPARE(::lstat(error_file.constData(), &status), 0);
                QVERIFY(S_ISFIFO(status.st_mode));
                QCOMPARE(shop.requests().size(), requests_before);
            };
            break;
        }
        case Hazard::CrashBetweenRenames: {
            // Tonight's run, elsewhere: its files are what the crash was landing.
            QTemporaryDir tonight;
            QCOMPARE(program.run(run_options(shop.domain(), tonight.path())).exit_code, 0);
            // Last night's export, with a page in its error file.
            Reply failure;
            failure.status = 500;
            shop.script(1, QList<Reply>(15, failure));
            QCOMPARE(program.run(options).exit_code, 1);
            QVERIFY(read_file(QDir(folder).filePath(ERRORS)) != ERROR_HEADER);
            const QDir from(tonight.path());
            const QDir to(folder);
            QVERIFY(QFile::remove(to.filePath(PRODUCTS)));
            QVERIFY(QFile::rename(from.filePath(PRODUCTS), to.filePath(PRODUCTS)));
            QVERIFY(QFile::rename(from.filePath(ERRORS), to.filePath(PARTIAL_ERRORS)));
            QVERIFY(QFile::remove(to.filePath(STATE)));
            QVERIFY(QFile::rename(from.filePath(STATE), to.filePath(STATE)));
            replace_state_kind(to.filePath(STATE));
            check_afterwards = [folder] {
                QCOMPARE(read_file(QDir(folder).filePath(ERRORS)), ERROR_HEADER);
                const QByteArray state = read_file(QDir(folder).filePath(STATE));
                QVERIFY2(state.contains("state=complete\n") && !state.contains("landing="), state);
            };
            break;
        }
        }

        const SyncJournal journal;
        const ProgramRun run = program.run(options + extra_options, during);
        QVERIFY2(run.exit_code == exit_code, run.output + run.status);
        files_after.sort();
        QCOMPARE(names_in(folder), files_after);
        check_afterwards();
        // The dead run's staged file may never have reached the disk: landing it, the next
        // run makes it durable first, or a power loss could leave it torn over the export.
        if (hazard == Hazard::CrashBetweenRenames) {
            const QString why_not = journal.why_not_durable(folder, ERRORS);
            QVERIFY2(why_not.isEmpty(), qPrintable(why_not));
        }
    }
};

VELMORA_TEST_MAIN(TestFolderHazards, QCoreApplication)
#include "tst_folder_hazards.moc"
