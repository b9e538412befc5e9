#include "release_when_finished.h"

#include <QThread>

void ReleaseWhenFinished::operator()(QThread *thread) const
{
    // Connected before the check, so that a thread finishing in between is not missed; a
    // second deleteLater or a delete with the first still queued is harmless.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // isFinished() is also true while the thread is emitting finished; the destructor of
    // QThread waits for that last step.
    if (thread->isFinished())
        delete thread;
}
