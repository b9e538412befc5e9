/*
 * Runs one download on a DownloaderThread and shows it through a ConsoleOutput until it ends. The
 * thread's signals, the status timer and the stop signals all reach one event loop in the calling
 * thread, which writes the lines and redraws the status. Once the loop quits, the thread is waited
 * for, and its outcome, failed page count and the stop signal make up the exit code.
 */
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
        // The enum has int beneath it, so the sum converts directly: SIGTERM is 15 and gives 143,
        // the value of Terminated.
        return ExitCode(128 + stop_signal);
    case RunOutcome::ConnectionError:
        return ExitCode::ConnectionError;
    case RunOutcome::WriteError:
        return ExitCode::WriteError;
    case RunOutcome::Finished:
    case RunOutcome::Running:
        break;
    }
    // A run that got to its end may still have failed pages; one is enough to change the code from
    // 0 to 1.
    return progress.failed_pages > 0 ? ExitCode::PagesInErrorFile : ExitCode::AllPagesWritten;
}

// The run's signals, queued into this thread, so that the output is touched by one thread
// only and each line keeps its place before the end signal that follows it.
class ConsoleRun
{
public:
    ConsoleRun(const ExportSettings &settings, const RunEnvironment &environment,
               ConsoleOutput &output)
        : m_thread(settings.domain, settings.api_key, settings.workers, environment,
                   settings.options)
        , m_clock(*environment.clock)
        , m_started(m_clock.steady_now())
        , m_output(output)
    {
        // m_loop is the context object of these connections: it places the lambdas in its own
        // thread, and its destruction drops them. It is declared after m_thread and so goes first,
        // which keeps late signals from reaching members that are gone.
        QObject::connect(&m_thread, &DownloaderThread::log_signal, &m_loop,
                         [this](const QString &text) { line(ConsoleOutput::Kind::Normal, text); });
        QObject::connect(&m_thread, &DownloaderThread::warning_signal, &m_loop,
                         [this](const QString &text) { line(ConsoleOutput::Kind::Warning, text); });
        QObject::connect(&m_thread, &DownloaderThread::error_signal, &m_loop,
                         [this](const QString &text) {
                             line(ConsoleOutput::Kind::Error, u"[ERROR] "_s + text);
                             m_loop.quit();
                         });
        QObject::connect(&m_thread, &DownloaderThread::finished_signal, &m_loop, &QEventLoop::quit);
        QObject::connect(&m_status_timer, &QTimer::timeout, &m_loop,
                         [this] { m_output.show_status(status()); });
    }

    void stop_on(StopSignals &stop_signals)
    {
        // The number is kept for the exit code, as the outcome says only that the run was stopped.
        // The loop keeps running here: it quits when the thread reports its end.
        QObject::connect(&stop_signals, &StopSignals::stop_requested, &m_loop, [this](int number) {
            m_stop_signal = number;
            m_thread.request_stop();
            line(ConsoleOutput::Kind::Warning,
                 u"Zatrzymuję: kończę zapis bieżącej strony (ponowne Ctrl+C kończy "
                 u"natychmiast)."_s);
        });
    }

    ExitCode run()
    {
        m_output.show_status(status());
        m_status_timer.start(STATUS_INTERVAL);
        // Starting before exec() loses nothing: a queued finish waits until the loop handles
        // events.
        m_thread.start();
        m_loop.exec();
        // Quitting the loop does not mean the thread has returned. Outcome and progress are read
        // as final values only after this wait.
        m_thread.wait();
        m_status_timer.stop();
        // Must come before the closing line, or line() would draw the status again beneath it.
        m_output.clear_status();
        // The window's end-of-run box, as the last line.
        const RunOutcome outcome = m_thread.outcome();
        m_output.line(ConsoleOutput::Kind::Normal,
                      outcome == RunOutcome::Stopped
                          ? u"Pobieranie przerwane: w plikach są tylko całe strony."_s
                          : u"Velmora zakończyła pobieranie."_s);
        return exit_code_of(outcome, m_thread.progress(), m_stop_signal);
    }

private:
    QString status() const
    {
        using std::chrono::seconds;
        // The cast drops fractions: 3.9 seconds show as 3.
        const auto elapsed = std::chrono::duration_cast<seconds>(m_clock.steady_now() - m_started);
        return status_text(m_thread.progress(), elapsed);
    }

    // A page's line comes after its counters moved: the status drawn under it is up to date.
    void line(ConsoleOutput::Kind kind, const QString &text)
    {
        // Only stores the text; the line() call that follows redraws it if a status is on screen,
        // so it is not drawn twice.
        m_output.set_status(status());
        m_output.line(kind, text);
    }

    DownloaderThread m_thread;
    Clock &m_clock;
    // Initialised from m_clock, so it has to stay declared after it.
    const Clock::SteadyTime m_started;
    ConsoleOutput &m_output;
    QEventLoop m_loop;
    QTimer m_status_timer;
    int m_stop_signal = 0;
};

} // namespace

ExitCode run_export(const ExportSettings &settings, const RunEnvironment &environment,
                    ConsoleOutput &output, StopSignals *stop_signals)
{
    ConsoleRun run(settings, environment, output);
    // A null pointer leaves the run without a way to be stopped from here.
    if (stop_signals)
        run.stop_on(*stop_signals);
    return run.run();
}
