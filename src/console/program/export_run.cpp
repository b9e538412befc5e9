#include "export_run.h"

#include "console_output.h"
#include "downloader_thread.h"
#include "status_text.h"
#include "stop_signals.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr std::chrono::milliseconds STATUS_INTERVAL { 250 };

// The window gives a refused key its three attempts; a scheduled run that sent it again would
// only add refused requests to the shop's log.
RunEnvironment reporting_refused_keys(RunEnvironment environment)
{
    environment.probe_ends_on_refused_key = true;
    return environment;
}

// What ended a stopped run.
enum class StopCause {
    None,
    Signal,
    TimeLimit,
};

// Nobody watches a scheduled run: it finds what the shop takes at once instead of sitting out
// the window's fixed waits, and loses no page to a shop that is only busy.
RunOptions paced_to_the_shop(RunOptions options)
{
    options.load_policy = LoadPolicy::AdaptiveConcurrency;
    return options;
}

// The run's signals, queued into this thread, so that the output is touched by one thread
// only and each line keeps its place before the end signal that follows it.
class ConsoleRun
{
public:
    ConsoleRun(const ExportSettings &settings, const RunEnvironment &environment,
               ConsoleOutput &output)
        : m_thread(settings.domain, settings.api_key, settings.workers,
                   reporting_refused_keys(environment), paced_to_the_shop(settings.options))
        , m_clock(*environment.clock)
        , m_started(m_clock.steady_now())
        , m_max_time(settings.max_time)
        , m_pages_failed_before(settings.pages_failed_before)
        , m_output(output)
    {
        // A page's line follows its page_stored: a failed page's line stands at the end.
        QObject::connect(
            &m_thread, &DownloaderThread::log_signal, &m_loop, [this](const QString &text) {
                line(ConsoleOutput::Kind::Normal, text,
                     std::exchange(m_page_failed, false) ? ConsoleOutput::Standing::Lasting
                                                         : ConsoleOutput::Standing::Passing);
            });
        QObject::connect(&m_thread, &DownloaderThread::warning_signal, &m_loop,
                         [this](const QString &text) { line(ConsoleOutput::Kind::Warning, text); });
        QObject::connect(&m_thread, &DownloaderThread::error_signal, &m_loop,
                         [this](const QString &text) {
                             line(ConsoleOutput::Kind::Error, u"[ERROR] "_s + with_cause(text));
                             m_loop.quit();
                         });
        QObject::connect(&m_thread, &DownloaderThread::finished_signal, &m_loop, &QEventLoop::quit);
        QObject::connect(&m_thread, &DownloaderThread::page_stored, &m_loop,
                         [this, stored = settings.on_page_stored](const StoredPage &page) {
                             m_page_failed = !page.success;
                             if (stored)
                                 stored(page, m_thread.progress().total_pages);
                         });
        QObject::connect(&m_tick, &QTimer::timeout, &m_loop, [this] {
            stop_when_time_is_up();
            m_output.show_status(status());
        });
    }

    void stop_on(StopSignals &stop_signals)
    {
        QObject::connect(&stop_signals, &StopSignals::stop_requested, &m_loop, [this](int number) {
            m_stop_signal = number;
            stop(StopCause::Signal,
                 u"Zatrzymuję: kończę zapis bieżącej strony (ponowne Ctrl+C kończy "
                 u"natychmiast)."_s);
        });
    }

    ExportRunEnd run()
    {
        m_output.show_status(status());
        m_tick.start(STATUS_INTERVAL);
        m_thread.start();
        m_loop.exec();
        m_thread.wait();
        m_tick.stop();
        m_output.clear_status();
        return { exit_code(), m_thread.progress() };
    }

private:
    ExitCode exit_code() const
    {
        return exit_code_after_run(
            { .run_end = m_thread.run_end(),
              .failed_pages = m_thread.progress().failed_pages + m_pages_failed_before,
              .probe_status = m_thread.probe_status(),
              .time_limit = m_stop_cause == StopCause::TimeLimit,
              .stop_signal = m_stop_signal });
    }

    // The window's line says what to check; an admin reading a log needs the cause as well.
    QString with_cause(const QString &text) const
    {
        if (m_thread.run_end() != RunEnd::ConnectionError || m_thread.probe_failure().isEmpty())
            return text;
        return u"%1 Przyczyna: %2"_s.arg(text, m_thread.probe_failure());
    }

    void stop(StopCause cause, const QString &announcement)
    {
        if (m_stop_cause != StopCause::None)
            return;
        m_stop_cause = cause;
        m_thread.request_stop();
        line(ConsoleOutput::Kind::Warning, announcement);
    }

    // Checked on every tick and every line, against the run's clock, so that a test's clock
    // can make the time pass.
    void stop_when_time_is_up()
    {
        if (m_max_time && m_clock.steady_now() - m_started >= *m_max_time)
            stop(StopCause::TimeLimit,
                 u"Minął czas --max-time (%1 s): kończę zapis bieżącej strony."_s.arg(
                     m_max_time->count()));
    }

    QString status() const
    {
        using std::chrono::seconds;
        const auto elapsed = std::chrono::duration_cast<seconds>(m_clock.steady_now() - m_started);
        return status_text(m_thread.progress(), elapsed);
    }

    // A page's line comes after its counters moved: the status drawn under it is up to date.
    void line(ConsoleOutput::Kind kind, const QString &text)
    {
        line(kind, text,
             kind == ConsoleOutput::Kind::Error ? ConsoleOutput::Standing::Lasting
                                                : ConsoleOutput::Standing::Passing);
    }

    void line(ConsoleOutput::Kind kind, const QString &text, ConsoleOutput::Standing standing)
    {
        m_output.set_status(status());
        m_output.line(kind, text, standing);
        stop_when_time_is_up();
    }

    DownloaderThread m_thread;
    Clock &m_clock;
    const Clock::SteadyTime m_started;
    const std::optional<std::chrono::seconds> m_max_time;
    const qint64 m_pages_failed_before;
    ConsoleOutput &m_output;
    QEventLoop m_loop;
    QTimer m_tick;
    StopCause m_stop_cause = StopCause::None;
    int m_stop_signal = 0;
    bool m_page_failed = false;
};

} // namespace

ExportRunEnd run_export(const ExportSettings &settings, const RunEnvironment &environment,
                        ConsoleOutput &output, StopSignals *stop_signals)
{
    ConsoleRun run(settings, environment, output);
    if (stop_signals)
        run.stop_on(*stop_signals);
    return run.run();
}
