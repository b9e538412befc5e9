#include "stop_signals.h"

#include "terminal_echo.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

int g_pipe[2] = { -1, -1 };
std::atomic<int> g_first_signal { 0 };

void on_signal(int signal_number)
{
    const int saved_errno = errno;
    int none = 0;
    if (g_first_signal.compare_exchange_strong(none, signal_number)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    } else if (signal_number == SIGINT) {
        // The user insists: whatever the run is doing, the process ends now.
        restore_terminal_echo_before_exit();
        _exit(128 + SIGINT);
    }
    errno = saved_errno;
}

void set_action(void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted, so that no call in Qt or libcurl sees EINTR from it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or session: a stop like the others, not a death mid-page.
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace

StopSignals::StopSignals()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("no pipe for the signals: %s", strerror(errno));
    g_first_signal.store(0);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        m_notifier->setEnabled(false);
        emit stop_requested(received());
    });
    set_action(&on_signal);
}

StopSignals::~StopSignals()
{
    set_action(SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
}

int StopSignals::wake_fd() const
{
    return g_pipe[0];
}

int StopSignals::received() const
{
    return g_first_signal.load();
}
