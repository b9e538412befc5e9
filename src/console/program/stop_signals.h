#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP turned into an event of the event loop: the handler only writes a
// byte into a pipe, whose reading end a QSocketNotifier watches. A second SIGINT ends the
// process at once, from the handler, with 130. One object per process; destroyed, the signals
// have their default actions again.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    StopSignals();
    ~StopSignals() override;

    // Becomes readable when the first signal has come, for code that waits outside the event
    // loop (the key prompt).
    int wake_fd() const;
    // The first signal's number; 0 while none has come.
    int received() const;

signals:
    void stop_requested(int signal_number);

private:
    QSocketNotifier *m_notifier = nullptr;
};
