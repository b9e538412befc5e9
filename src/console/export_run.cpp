#include "export_run.h"

#include "console_output.h"
#include "downloader_thread.h"
#include "status_text.h"
#include "stop_signals.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr std::chrono::milliseconds STATUS_INTERVAL { 250 };

ExitCode exit_code_of(RunOutcome outcome, const RunProgress &progress, int stop_signal)
{
    switch (outcome) {
    case RunOutcome::Stopped:
        return ExitCode(128 + stop_signal);
    case RunOutcome::ConnectionError:
        return ExitCode::ConnectionError;
    case RunOutcome::WriteError:
        return ExitCode::WriteError;
    case RunOutcome::Finished:
    case RunOutcome::Running:
        break;
    }
    return progress.failed_pages > 0 ? ExitCode::PagesInErrorFile : ExitCode::AllPagesWritten;
}

} // namespace

ExitCode run_export(const ExportSettings &settings, const RunEnvironment &environment,
                    ConsoleOutput &output, StopSignals *stop_signals)
{
    DownloaderThread thread(settings.domain, settings.api_key, settings.workers, environment,
                            settings.options);
    Clock &clock = *environment.clock;
    const Clock::SteadyTime started = clock.steady_now();
    const auto current_status = [&] {
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - started);
        return status_text(thread.progress(), elapsed);
    };
    // A page's line comes after its counters moved: the status drawn under it is up to date.
    const auto show_line = [&](ConsoleOutput::Kind kind, const QString &text) {
        output.set_status(current_status());
        output.line(kind, text);
    };

    QEventLoop loop;
    // Queued into this thread, so the output is touched by one thread only, and each line
    // keeps its place before the end signal that follows it.
    QObject::connect(&thread, &DownloaderThread::log_signal, &loop,
                     [&](const QString &text) { show_line(ConsoleOutput::Kind::Normal, text); });
    QObject::connect(&thread, &DownloaderThread::warning_signal, &loop,
                     [&](const QString &text) { show_line(ConsoleOutput::Kind::Warning, text); });
    QObject::connect(&thread, &DownloaderThread::error_signal, &loop, [&](const QString &text) {
        show_line(ConsoleOutput::Kind::Error, u"[ERROR] "_s + text);
        loop.quit();
    });
    QObject::connect(&thread, &DownloaderThread::finished_signal, &loop, &QEventLoop::quit);

    int stop_signal = 0;
    if (stop_signals) {
        QObject::connect(stop_signals, &StopSignals::stop_requested, &loop, [&](int number) {
            stop_signal = number;
            thread.request_stop();
            output.line(ConsoleOutput::Kind::Warning,
                        u"Zatrzymuję: kończę zapis bieżącej strony (ponowne Ctrl+C kończy "
                        u"natychmiast)."_s);
        });
    }

    const auto show_status = [&] {
        output.show_status(current_status());
    };
    QTimer status_timer;
    QObject::connect(&status_timer, &QTimer::timeout, &loop, show_status);
    status_timer.start(STATUS_INTERVAL);
    show_status();

    thread.start();
    loop.exec();
    thread.wait();
    status_timer.stop();
    output.clear_status();
    // The window's end-of-run box, as the last line.
    output.line(ConsoleOutput::Kind::Normal,
                thread.outcome() == RunOutcome::Stopped
                    ? u"Pobieranie przerwane: w plikach są tylko całe strony."_s
                    : u"Velmora zakończyła pobieranie."_s);
    return exit_code_of(thread.outcome(), thread.progress(), stop_signal);
}
