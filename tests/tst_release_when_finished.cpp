#include "release_when_finished.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Runs until released, like a run that has sent its last signal but not yet returned.
// Reports on destruction whether its thread had finished by then.
class HeldThread : public QThread
{
public:
    explicit HeldThread(std::optional<bool> *finished_at_destruction = nullptr)
        : m_finished_at_destruction(finished_at_destruction)
    { }
    ~HeldThread() override
    {
        if (m_finished_at_destruction)
            *m_finished_at_destruction = isFinished();
    }

    QSemaphore release;

protected:
    void run() override { release.acquire(); }

private:
    std::optional<bool> *m_finished_at_destruction;
};

using Owned = std::unique_ptr<HeldThread, ReleaseWhenFinished>;

int os_thread_count()
{
    // Linux keeps one directory per live thread here, so the number of entries is the number of
    // threads in the process.
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class TestReleaseWhenFinished : public QObject
{
    Q_OBJECT

private slots:
    void running_thread_outlives_its_owner_until_it_finishes()
    {
        std::optional<bool> finished_at_destruction;
        Owned owned(new HeldThread(&finished_at_destruction));
        HeldThread *thread = owned.get();
        QPointer<HeldThread> alive = thread;
        thread->start();

        owned.reset();
        // Carries out any deleteLater() already posted, so an object that survives this line had
        // no deletion waiting while it ran.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive);
        QVERIFY(thread->isRunning());

        thread->release.release();
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(finished_at_destruction, std::optional<bool>(true));
    }

    void finished_thread_goes_at_once()
    {
        std::optional<bool> finished_at_destruction;
        Owned owned(new HeldThread(&finished_at_destruction));
        // The semaphore keeps a permit given before start(), so acquire() returns without
        // blocking.
        owned->release.release();
        owned->start();
        QVERIFY(owned->wait());

        owned.reset();
        // No events are processed after reset(), so the deletion has to happen inside it.
        QCOMPARE(finished_at_destruction, std::optional<bool>(true));
    }

    void hundred_replacements_leave_nothing_behind()
    {
        const int threads_before = os_thread_count();
        QList<QPointer<HeldThread>> replaced;
        Owned owned;
        for (int i = 0; i < 100; ++i) {
            owned.reset(new HeldThread);
            owned->release.release();
            owned->start();
            replaced.append(owned.get());
        }
        owned.reset();
        for (const QPointer<HeldThread> &object : replaced)
            QTRY_VERIFY(object.isNull());
        // An earlier test's thread may still have been exiting when the count was taken.
        QTRY_VERIFY(os_thread_count() <= threads_before);
    }
};

VELMORA_TEST_MAIN(TestReleaseWhenFinished, QCoreApplication)
#include "tst_release_when_finished.moc"
