#include "console_program.h"
#include "curl_easy.h"
#include "memory_allocator.h"
#include "stop_signals.h"

#include <QCoreApplication>

#include <csignal>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // Before any thread exists.
    set_up_memory_allocator();
    const CurlGlobal curl;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"velmora-export"_s);
    QCoreApplication::setApplicationVersion(QString::fromUtf8(VELMORA_VERSION));
    // A reader of the lines that goes away (`| head`) must not end the run: the files are
    // what counts, and a write to a closed pipe then just fails.
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals stop_signals;
    ConsoleContext context;
    context.stop_signals = &stop_signals;
    return run_console_program(QCoreApplication::arguments(), context);
}
