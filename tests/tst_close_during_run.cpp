#include "curl_test_main.h"
#include "fake_shop.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCloseDuringRun : public QObject
{
    Q_OBJECT

private slots:
    // The worker sits in a real 60-second wait when the window closes; the process must end
    // at once, normally and with the loop's exit code, without destroying a running thread.
    void closing_the_window_during_a_wait_ends_the_process()
    {
        fakeshop::Catalogue catalogue;
        catalogue.page_count = 1;
        fakeshop::FakeShop shop(catalogue);
        fakeshop::Reply probe_answer;
        fakeshop::Reply refusal;
        refusal.status = 429;
        shop.script(0, { probe_answer, refusal });

        QTemporaryDir work_dir;
        QVERIFY(work_dir.isValid());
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
        driver.start(QStringLiteral(CLOSE_DURING_RUN_DRIVER), { shop.domain() });
        QVERIFY(driver.waitForStarted());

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
        // The probe and the first attempt of the page; the second attempt never came.
        QCOMPARE(shop.requests().size(), 2);
    }
};

// Its own environment, without proxies, is handed to the driver.
CURL_TEST_MAIN(TestCloseDuringRun)
#include "tst_close_during_run.moc"
