#include "export_folder.h"
#include "file_size_limit.h"
#include "record_file.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A listening socket bound at `path`, gone with the object.
class BoundSocket
{
public:
    explicit BoundSocket(const QString &path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(),
                    std::min(sizeof(address.sun_path) - 1, size_t(name.size())));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~BoundSocket() { ::close(m_fd); }
    BoundSocket(const BoundSocket &) = delete;
    BoundSocket &operator=(const BoundSocket &) = delete;

    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

} // namespace

class TestRecordFile : public QObject
{
    Q_OBJECT

private slots:
    // Opening a FIFO for writing blocks until a reader comes; a device or a socket is no
    // file to keep records in, and a link may lead anywhere. Each is refused at once, by name,
    // when records are to be added to the file; a file made anew replaces whatever had its
    // name, and what a link led to stays as it was.
    void only_regular_files_are_opened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");

        QTest::newRow("FIFO") << u"fifo"_s << u"to kolejka FIFO, a nie zwykły plik"_s;
        QTest::newRow("socket") << u"socket"_s << u"to gniazdo, a nie zwykły plik"_s;
        QTest::newRow("symlink to a device")
            << u"device"_s << u"to dowiązanie symboliczne, a nie zwykły plik"_s;
        QTest::newRow("symlink to a regular file")
            << u"link"_s << u"to dowiązanie symboliczne, a nie zwykły plik"_s;
    }

    void only_regular_files_are_opened()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);

        QTemporaryDir dir;
        const QString name = u"produkty_pobrane.csv"_s;
        const QString path = dir.filePath(name);
        const QString elsewhere = dir.filePath(u"elsewhere.csv"_s);
        std::optional<BoundSocket> socket;
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == u"socket") {
            socket.emplace(path);
            QVERIFY(socket->bound());
        }
        if (kind == u"device")
            QVERIFY(QFile::link(u"/dev/null"_s, path));
        if (kind == u"link") {
            QFile target(elsewhere);
            QVERIFY(target.open(QIODevice::WriteOnly));
            QCOMPARE(target.write("kept\r\n"), 6);
            target.close();
            QVERIFY(QFile::link(elsewhere, path));
        }
        ExportFolder folder(dir.path());
        QCOMPARE(folder.open(), std::nullopt);

        RecordFile appended(folder, name);
        QCOMPARE(appended.open_to_append(), u"nie można otworzyć pliku %1: %2"_s.arg(path, reason));
        socket.reset();

        RecordFile made(folder, name);
        QCOMPARE(made.open_new(), std::nullopt);
        QCOMPARE(made.append("a\r\n"), std::nullopt);
        QCOMPARE(contents(path), QByteArray("a\r\n"));
        QVERIFY(!QFileInfo(path).isSymLink());
        if (kind == u"link")
            QCOMPARE(contents(elsewhere), QByteArray("kept\r\n"));
    }

    // A write cut short by the file-size limit (as by a disk filling up) is cut back to the
    // last whole append, and the failure names the system's reason. A file opened to append
    // keeps what it held before: a retry run must not lose the export it completes.
    void a_failed_append_leaves_whole_appends_only_data()
    {
        QTest::addColumn<QByteArray>("held_before");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("limit inside the third append") << QByteArray() << qint64(20);
        QTest::newRow("limit right after the second") << QByteArray() << qint64(14);
        QTest::newRow("opened to append, limit inside the third")
            << QByteArray("header\r\nold,0\r\n") << qint64(15 + 20);
    }

    void a_failed_append_leaves_whole_appends_only()
    {
        QFETCH(QByteArray, held_before);
        QFETCH(qint64, limit);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"records.csv"_s);
        ExportFolder folder(dir.path());
        QCOMPARE(folder.open(), std::nullopt);
        RecordFile file(folder, u"records.csv"_s);
        if (held_before.isEmpty()) {
            QCOMPARE(file.open_new(), std::nullopt);
        } else {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            QCOMPARE(earlier.write(held_before), held_before.size());
            earlier.close();
            QCOMPARE(file.open_to_append(), std::nullopt);
        }
        std::optional<QString> third;
        {
            const FileSizeLimit limited(limit);
            QCOMPARE(file.append("first,1\r\n"), std::nullopt);
            QCOMPARE(file.append("2nd\r\n"), std::nullopt);
            third = file.append("third,three\r\nand more\r\n");
        }
        QCOMPARE(third, u"nie można zapisać pliku %1: File too large"_s.arg(path));
        QCOMPARE(contents(path), held_before + "first,1\r\n2nd\r\n");
        QCOMPARE(file.close(), std::nullopt);
    }

    void appending_keeps_what_the_file_holds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"records.csv"_s);
        ExportFolder folder(dir.path());
        QCOMPARE(folder.open(), std::nullopt);
        RecordFile missing(folder, u"records.csv"_s);
        QCOMPARE(missing.open_to_append(),
                 u"nie można otworzyć pliku %1: No such file or directory"_s.arg(path));

        RecordFile first(folder, u"records.csv"_s);
        QCOMPARE(first.open_new(), std::nullopt);
        QCOMPARE(first.append("header\r\n"), std::nullopt);
        QCOMPARE(first.close(), std::nullopt);
        RecordFile second(folder, u"records.csv"_s);
        QCOMPARE(second.open_to_append(), std::nullopt);
        QCOMPARE(second.append("row\r\n"), std::nullopt);
        QCOMPARE(second.close(), std::nullopt);
        QCOMPARE(contents(path), QByteArray("header\r\nrow\r\n"));
    }
};

VELMORA_TEST_MAIN(TestRecordFile, QCoreApplication)
#include "tst_record_file.moc"
