// The export folder as a run holds it: whether its path still leads to it, and where each
// export file is served from when its name is a link, a FIFO or another user's.
#include "export_file.h"
#include "export_folder.h"
#include "file_contents.h"
#include "file_permissions_enforced.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString NAME = u"produkty_pobrane.csv"_s;
// Staged files carry a leading dot as well as this suffix, so NAME is staged as
// .produkty_pobrane.csv.partial.
const QString SUFFIX = u".partial"_s;

// What happens to the folder between open() and the check of its path.
enum class Change {
    None,
    Renamed,
    Replaced,
    Removed,
};

// What stands at the export name before ExportFile::find looks at it.
enum class AtName {
    Nothing,
    RegularFile,
    ReadOnlyFile,
    Folder,
    Fifo,
    OwnLinkBeside,
    OwnLinkElsewhere,
    DanglingOwnLink,
    NeighboursLink,
};

} // namespace

class TestExportFolder : public QObject
{
    Q_OBJECT

private slots:
    void notices_when_its_path_leads_elsewhere_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("said");
        QTest::newRow("unchanged") << Change::None << QString();
        QTest::newRow("renamed away") << Change::Renamed << u"przeniesiono lub zastąpiono"_s;
        // A folder does exist at the path here, so a check that only asked whether the path exists
        // would miss the change.
        QTest::newRow("replaced by a new folder of the same name")
            << Change::Replaced << u"przeniesiono lub zastąpiono"_s;
        QTest::newRow("removed") << Change::Removed << u"usunięto"_s;
    }

    void notices_when_its_path_leads_elsewhere()
    {
        QFETCH(Change, change);
        QFETCH(QString, said);
        QTemporaryDir parent;
        const QString path = parent.filePath(u"eksport"_s);
        QVERIFY(QDir().mkdir(path));
        // The folder must be opened before the change below, since the check compares what was
        // opened with what the path leads to now.
        ExportFolder folder(path);
        QCOMPARE(folder.open(), std::nullopt);
        if (change == Change::Renamed || change == Change::Replaced)
            QVERIFY(QDir().rename(path, parent.filePath(u"gdzie indziej"_s)));
        // The first folder lives on under its other name, so the new one cannot share its inode
        // number.
        if (change == Change::Replaced)
            QVERIFY(QDir().mkdir(path));
        // rmdir takes only an empty folder, so this step also relies on open() leaving nothing
        // inside.
        if (change == Change::Removed)
            QVERIFY(QDir().rmdir(path));

        const std::optional<QString> error = folder.check_still_at_path();
        // An empty expected text stands for no error at all.
        QCOMPARE(error.has_value(), !said.isEmpty());
        if (error)
            QVERIFY2(error->contains(path) && error->contains(said), qPrintable(*error));
    }

    // Where a file and its staged file go: beside the file a trusted link leads to, or the
    // reason none may be written at the name.
    void serves_an_export_name_data()
    {
        QTest::addColumn<AtName>("at_name");
        QTest::addColumn<QString>("served_in");
        QTest::addColumn<QString>("served_name");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("nothing yet") << AtName::Nothing << u"folder"_s << NAME << QString();
        QTest::newRow("a file of ours") << AtName::RegularFile << u"folder"_s << NAME << QString();
        // Refused although a rename over the file would need write permission on the folder alone:
        // the file's own mode counts.
        QTest::newRow("a file nobody may write")
            << AtName::ReadOnlyFile << QString() << QString() << u"Permission denied"_s;
        QTest::newRow("a folder") << AtName::Folder << QString() << QString()
                                  << u"to nie jest zwykły plik"_s;
        QTest::newRow("a FIFO") << AtName::Fifo << QString() << QString()
                                << u"to kolejka FIFO, a nie zwykły plik"_s;
        QTest::newRow("own link to a file beside it")
            << AtName::OwnLinkBeside << u"folder"_s << u"towary.csv"_s << QString();
        QTest::newRow("own link into another folder")
            << AtName::OwnLinkElsewhere << u"elsewhere"_s << u"towary.csv"_s << QString();
        // The target need not exist: the file is served under the name and in the folder the link
        // points to, ready to be created there.
        QTest::newRow("own link to a file not made yet")
            << AtName::DanglingOwnLink << u"elsewhere"_s << u"nowe.csv"_s << QString();
        QTest::newRow("another user's link")
            << AtName::NeighboursLink << QString() << QString() << u"(uid 65534)"_s;
    }

    void serves_an_export_name()
    {
        QFETCH(AtName, at_name);
        QFETCH(QString, served_in);
        QFETCH(QString, served_name);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString path = dir.filePath(NAME);
        switch (at_name) {
        case AtName::Nothing:
            break;
        case AtName::RegularFile:
            write_file(path, "x\r\n");
            break;
        case AtName::ReadOnlyFile:
            write_file(path, "x\r\n");
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
            break;
        case AtName::Folder:
            QVERIFY(QDir().mkdir(path));
            break;
        case AtName::Fifo:
            // Opening a FIFO for reading normally blocks until a writer comes, so a plain open of
            // the name would hang the test here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case AtName::OwnLinkBeside:
            write_file(dir.filePath(u"towary.csv"_s), "x\r\n");
            // The target is relative, so it resolves against the link's own folder and not the
            // working directory.
            QVERIFY(QFile::link(u"towary.csv"_s, path));
            break;
        case AtName::OwnLinkElsewhere:
            write_file(elsewhere.filePath(u"towary.csv"_s), "x\r\n");
            QVERIFY(QFile::link(elsewhere.filePath(u"towary.csv"_s), path));
            break;
        case AtName::DanglingOwnLink:
            // The target is deliberately not created, which leaves the link dangling.
            QVERIFY(QFile::link(elsewhere.filePath(u"nowe.csv"_s), path));
            break;
        case AtName::NeighboursLink:
            // Only root may give a file to another user, so this row is skipped for everybody
            // else.
            if (::geteuid() != 0)
                QSKIP("needs root to give a link another owner");
            write_file(elsewhere.filePath(u"prywatny.txt"_s), "x\r\n");
            QVERIFY(QFile::link(elsewhere.filePath(u"prywatny.txt"_s), path));
            // lchown changes the owner of the link itself; chown would follow it and change the
            // target instead.
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            break;
        }
        auto folder = std::make_shared<ExportFolder>(dir.path());
        QCOMPARE(folder->open(), std::nullopt);

        QString error;
        std::optional<ExportFile> file;
        {
            // Root passes permission checks whatever the file's mode, so the read-only row depends
            // on this guard when the tests run as root. The braces limit it to find().
            const FilePermissionsEnforced even_for_root;
            file = ExportFile::find(folder, NAME, SUFFIX, &error);
        }
        QCOMPARE(file.has_value(), refusal.isEmpty());
        if (!file) {
            QVERIFY2(error.contains(path) && error.contains(refusal), qPrintable(error));
            return;
        }
        // The table cannot know the temporary paths, so it holds the words folder and elsewhere,
        // turned into real paths here.
        const QString expected_folder = served_in == u"folder"_s ? dir.path() : elsewhere.path();
        // The expected path is made canonical because the temporary folder may itself be reached
        // through a link.
        QCOMPARE(file->folder().path(), QFileInfo(expected_folder).canonicalFilePath());
        QCOMPARE(file->name(), served_name);
        // The staged name follows the link's target, not the link: towary.csv is staged as
        // .towary.csv.partial in the target's folder.
        QCOMPARE(file->staged_name(), u"."_s + served_name + SUFFIX);

        // Landing replaces the file the name leads to, and a link stays a link.
        write_file(QDir(file->folder().path()).filePath(file->staged_name()), "new\r\n");
        // The staged file has to be in place before this call, which puts it under the served
        // name.
        QCOMPARE(file->land(), std::nullopt);
        QCOMPARE(read_file(path), QByteArray("new\r\n"));
        // In the rows that get this far, a served name other than NAME occurs only for links.
        // Reading through the path above follows such a link, so both checks together show that
        // the target was replaced and the link kept.
        QCOMPARE(QFileInfo(path).isSymLink(), served_name != NAME);
    }
};

VELMORA_TEST_MAIN(TestExportFolder, QCoreApplication)
#include "tst_export_folder.moc"
