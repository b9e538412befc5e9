#include "run_main_window.h"

#include "main_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Long enough for a page being written to reach the disk, short enough for a closing window.
constexpr auto PAGE_WRITE_GRACE = std::chrono::seconds(2);

bool run_still_active(const MainWindow &window)
{
    return window.thread && !window.thread->isFinished();
}

// Asks the run to stop (no page started any more, waits and requests cut short) and gives the
// page being written the time to finish, so that both files end with whole pages.
bool stop_run(MainWindow &window)
{
    window.thread->request_stop();
    return window.thread->wait(QDeadlineTimer(PAGE_WRITE_GRACE));
}

} // namespace

int run_main_window(MainWindow &window)
{
    window.show();
    const int exit_code = QApplication::exec();
    if (run_still_active(window) && !stop_run(window)) {
        // A run that did not stop in time (a write hanging on a slow disk): returning would
        // destroy the window and the application, and then the statics that the run's threads
        // still use, while they run. The process ends here, skipping all destructors.
        std::fflush(nullptr);
        std::quick_exit(exit_code);
    }
    return exit_code;
}
