#include "run_main_window.h"

#include "main_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

bool run_still_active(const MainWindow &window)
{
    return window.thread && !window.thread->isFinished();
}

} // namespace

int run_main_window(MainWindow &window)
{
    window.show();
    const int exit_code = QApplication::exec();
    if (run_still_active(window)) {
        // A run cannot be interrupted: a worker may be inside a 60-second wait or a 45-second
        // request. Returning would destroy the window and the application, and then the
        // statics that the run's threads still use, while they run. Every page that has
        // completed is already on disk, so the process ends here, skipping all destructors.
        std::fflush(nullptr);
        std::quick_exit(exit_code);
    }
    return exit_code;
}
