// Runs the program's own code as a user would: fills the form with the shop given as the
// first argument, starts a run and closes the window during it, as soon as the first retry
// warning shows (a worker then sits in its 60-second wait) or a line arrives on standard
// input, whichever comes first. Says on standard output when it closes.
#include "curl_easy.h"
#include "main_window.h"
#include "run_main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void close_during_run(MainWindow &window)
{
    std::printf("closing while the run is %s\n", window.thread->isRunning() ? "running" : "over");
    std::fflush(stdout);
    window.close();
}

} // namespace

int main(int argc, char **argv)
{
    const CurlGlobal curl;
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: close_during_run_driver SHOP_DOMAIN\n");
        return 2;
    }

    MainWindow window;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(false);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        input.setEnabled(false);
        close_during_run(window);
    });
    QTimer::singleShot(0, &window, [&window, &input, domain = arguments.at(1)] {
        window.domain_input->setText(domain);
        window.key_input->setText(u"klucz"_s);
        window.workers_spin->setValue(1);
        window.start_btn->click();
        QObject::connect(window.thread.get(), &DownloaderThread::warning_signal, &window,
                         [&window, &input] {
                             input.setEnabled(false);
                             close_during_run(window);
                         });
        input.setEnabled(true);
    });
    return run_main_window(window);
}
