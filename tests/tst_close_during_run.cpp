#include "fake_shop.h"
#include "file_contents.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every file of the folder, hidden ones too.
QMap<QString, QByteArray> folder_contents(const QString &path)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System))
        contents.insert(name, read_file(QDir(path).filePath(name)));
    return contents;
}

} // namespace

class TestCloseDuringRun : public QObject
{
    Q_OBJECT

private slots:
    void closing_the_window_during_a_run_ends_the_process_data()
    {
        QTest::addColumn<int>("page_status");
        QTest::addColumn<bool>("silent_page");
        // The worker has its answer 429 and waits for 60 seconds; the driver closes the window
        // on the retry warning.
        QTest::newRow("worker in its retry wait") << 429 << false;
        // The worker waits for an answer that never comes, up to its 45-second timeout; the
        // test tells the driver to close once the request has arrived.
        QTest::newRow("worker inside a request") << 200 << true;
    }

    // The process must end at once, normally and with the loop's exit code, without
    // destroying a running thread object. The last export in the working folder stays byte
    // for byte, and the stopped run leaves no file of its own.
    void closing_the_window_during_a_run_ends_the_process()
    {
        QFETCH(int, page_status);
        QFETCH(bool, silent_page);
        fakeshop::Catalogue catalogue;
        // Page 0 is written before the run is stopped on page 1.
        catalogue.page_count = 2;
        fakeshop::FakeShop shop(catalogue);
        fakeshop::Reply page_answer;
        page_answer.status = page_status;
        if (silent_page)
            page_answer.mode = fakeshop::Reply::Mode::Silent;
        shop.script(1, { page_answer });

        QTemporaryDir work_dir;
        QVERIFY(work_dir.isValid());
        // As a complete run of 3,000 rows left it; what a stopped run wrote is never seen.
        QByteArray last_export = "ID towaru,Nazwa (pol)\r\n";
        for (int row = 0; row < 3000; ++row)
            last_export += QByteArray::number(row) + ",towar " + QByteArray::number(row) + "\r\n";
        write_file(work_dir.filePath(u"produkty_pobrane.csv"_s), last_export);
        write_file(work_dir.filePath(u"bledy_pobierania.csv"_s), "Numer Strony,Czas,Błąd\r\n");
        const QMap<QString, QByteArray> before = folder_contents(work_dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SSL_CERT_FILE"_s, fakeshop::test_ca_bundle_path());
        if (!environment.contains(u"QT_QPA_PLATFORM"_s))
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess driver;
        driver.setProcessEnvironment(environment);
        driver.setWorkingDirectory(work_dir.path());
        QByteArray output;
        connect(&driver, &QProcess::readyReadStandardOutput, this,
                [&] { output += driver.readAllStandardOutput(); });
        driver.start(QString::fromUtf8(CLOSE_DURING_RUN_DRIVER), { shop.domain() });
        QVERIFY(driver.waitForStarted());

        // The probe, page 0, then page 1's first attempt.
        QTRY_VERIFY_WITH_TIMEOUT(shop.requests().size() == 3, 30'000);
        if (silent_page)
            driver.write("close\n");
        QTRY_VERIFY_WITH_TIMEOUT(output.contains('\n') || driver.state() == QProcess::NotRunning,
                                 30'000);
        QElapsedTimer since_close;
        since_close.start();
        QCOMPARE(output, QByteArray("closing while the run is running\n"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.state() == QProcess::NotRunning, 10'000);
        QVERIFY2(since_close.elapsed() < 5'000, QByteArray::number(since_close.elapsed()));
        const QByteArray errors = driver.readAllStandardError();
        QVERIFY2(driver.exitStatus() == QProcess::NormalExit, errors);
        QCOMPARE(driver.exitCode(), 0);
        QVERIFY2(!errors.contains("QThread"), errors);
        // No second attempt came.
        QCOMPARE(shop.requests().size(), 3);
        QCOMPARE(folder_contents(work_dir.path()), before);
    }
};

// Its own environment, without proxies, is handed to the driver.
VELMORA_TEST_MAIN(TestCloseDuringRun, QCoreApplication)
#include "tst_close_during_run.moc"
