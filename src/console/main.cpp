/*
 * Sets up the allocator, libcurl, the Qt application and the stop signals, in that order, then
 * hands over to the console program; the objects the context points to live in main until it
 * returns.
 */
#include "console_program.h"
#include "curl_easy.h"
#include "memory_allocator.h"
#include "stop_signals.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    // Before any thread exists.
    set_up_memory_allocator();
    const CurlGlobal curl;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    StopSignals stop_signals;
    ConsoleContext context;
    context.stop_signals = &stop_signals;
    return run_console_program(QCoreApplication::arguments(), context);
}
