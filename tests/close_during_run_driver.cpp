// Runs the program's own code as a user would: fills the form with the shop given as the
// first argument, starts a run and closes the window as soon as the first retry warning shows,
// that is while a worker sits in its 60-second wait. Says on standard output when it closes.
#include "curl_easy.h"
#include "main_window.h"
#include "run_main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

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
    QTimer::singleShot(0, &window, [&window, domain = arguments.at(1)] {
        window.domain_input->setText(domain);
        window.key_input->setText(u"klucz"_s);
        window.workers_spin->setValue(1);
        window.start_btn->click();
        QObject::connect(window.thread.get(), &DownloaderThread::warning_signal, &window,
                         [&window] {
                             std::printf("closing while the run is %s\n",
                                         window.thread->isRunning() ? "running" : "over");
                             std::fflush(stdout);
                             window.close();
                         });
    });
    return run_main_window(window);
}
