// The window during a run that floods it: 200 workers against the stand-in shop, some 20,000
// log lines with warnings among them. A heartbeat timer measures how long the GUI thread goes
// without serving its event loop; at the end box the log view must hold every line of the run
// in its colour, and show the last one. Run by hand (CONTRIBUTING.md, "Benchmarks"); exits
// non-zero when the GUI thread stalled for more than 50 ms or a line is missing.
#include "bench_options.h"
#include "curl_easy.h"
#include "downloader_thread.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "log_lines.h"
#include "main_window.h"
#include "message_box_presser.h"
#include "window_texts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 STALL_LIMIT_MS = 50;

struct Settings
{
    int pages = 18'000;
    int warnings = 2'000;
    int workers = 200;
    int heartbeat_ms = 5;
    // Lines straight from the worker threads at a set pace, as from an engine faster than
    // this one: the log view's own limit, whatever the engine's pace.
    bool flood = false;
    int flood_lines_per_second = 10'000;
};

Settings parse(const QApplication &application)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const Settings defaults;
    const auto option = [&parser](const QString &name, const QString &text, int value) {
        return add_number_option(parser, name, text, value);
    };
    const auto pages = option(u"pages"_s, u"Pages of the run, one line each."_s, defaults.pages);
    const auto warnings
        = option(u"warnings"_s, u"Pages that fail one attempt first."_s, defaults.warnings);
    const auto workers = option(u"workers"_s, u"Workers of the run."_s, defaults.workers);
    const auto heartbeat
        = option(u"heartbeat-ms"_s, u"Interval of the heartbeat timer."_s, defaults.heartbeat_ms);
    const QCommandLineOption flood(u"flood"_s, u"Post the lines from threads of its own."_s);
    parser.addOption(flood);
    const auto rate
        = option(u"flood-rate"_s, u"Lines a second in a flood."_s, defaults.flood_lines_per_second);
    parser.process(application);
    return { .pages = parser.value(pages).toInt(),
             .warnings = parser.value(warnings).toInt(),
             .workers = parser.value(workers).toInt(),
             .heartbeat_ms = parser.value(heartbeat).toInt(),
             .flood = parser.isSet(flood),
             .flood_lines_per_second = parser.value(rate).toInt() };
}

// Gaps between heartbeats: how long the event loop went unserved.
class Heartbeat : public QObject
{
public:
    struct Gap
    {
        qint64 wall_ms;
        // The GUI thread's own CPU time in the gap: far below the wall time, the thread was
        // waiting for a core rather than busy.
        qint64 cpu_ms;
    };

    explicit Heartbeat(int interval_ms)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 cpu = thread_cpu_ms();
            m_gaps.push_back({ m_since.restart(), cpu - m_cpu_ms });
            m_cpu_ms = cpu;
        });
        m_since.start();
        m_cpu_ms = thread_cpu_ms();
        m_timer.start(interval_ms);
    }

    void stop() { m_timer.stop(); }
    std::vector<Gap> gaps() const { return m_gaps; }

private:
    static qint64 thread_cpu_ms()
    {
        timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_cpu_ms = 0;
    std::vector<Gap> m_gaps;
};

// The run's last line, taken where it is emitted.
class LastLine : public QObject
{
public:
    void note(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
    }
    QString text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    QString m_text;
};

// Posts the lines of a run, and its end, into the window's queue as its signals would, from
// `workers` threads at once at the flood's pace, while the GUI thread goes on.
std::jthread flood(MainWindow &window, const Settings &settings, LastLine &last_line)
{
    const auto post_log = [&window](const QString &line) {
        QMetaObject::invokeMethod(
            &window, [&window, line] { window.append_log(line); }, Qt::QueuedConnection);
    };
    const auto post_warning = [&window](const QString &line) {
        QMetaObject::invokeMethod(
            &window, [&window, line] { window.append_warning(line); }, Qt::QueuedConnection);
    };
    return std::jthread([&window, settings, &last_line, post_log, post_warning] {
        post_log(u"=== Łączę z domeną: https://127.0.0.1/ ==="_s);
        const int lines = settings.pages + settings.warnings;
        const int warning_every = settings.warnings > 0 ? lines / settings.warnings : lines + 1;
        const auto start = std::chrono::steady_clock::now();
        std::atomic<int> next { 0 };
        {
            std::vector<std::jthread> posters;
            posters.reserve(size_t(settings.workers));
            for (int worker = 0; worker < settings.workers; ++worker) {
                posters.emplace_back([&] {
                    for (int i = next++; i < lines; i = next++) {
                        std::this_thread::sleep_until(
                            start
                            + std::chrono::microseconds(qint64(i) * 1'000'000
                                                        / settings.flood_lines_per_second));
                        if (i % warning_every == 0)
                            post_warning(u"[12:00:00] [STRONA %1] ⚠️ BŁĄD 429 (Próba "
                                         u"1/15). BAN? Czekam 60s..."_s.arg(i));
                        else
                            post_log(
                                u"[12:00:00] [STRONA %1] SUKCES | Czas: 0.01s | Prod: 1"_s.arg(i));
                    }
                });
            }
        }
        const QString last = u"[12:00:01] [STRONA %1] SUKCES | Czas: 0.01s | Prod: 1"_s.arg(lines);
        last_line.note(last);
        post_log(last);
        QMetaObject::invokeMethod(
            &window, [&window] { window.on_finished(); }, Qt::QueuedConnection);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    fakeshop::trust_only_the_test_authority();
    const CurlGlobal curl;
    QApplication application(argc, argv);
    const Settings settings = parse(application);

    FakeClock clock;
    MainWindow window({ .clock = &clock,
                        .probe_timeout = std::chrono::seconds(15),
                        .page_timeout = std::chrono::seconds(15) });
    window.show();
    LastLine last_line;
    QList<LogLine> log_at_end;
    bool last_line_in_view = false;
    MessageBoxPresser presser([&](const QMessageBox &) {
        log_at_end = log_lines(*window.log_area);
        const QScrollBar *bar = window.log_area->verticalScrollBar();
        last_line_in_view = bar->value() == bar->maximum();
    });
    const auto wait_for_the_end_box = [&presser] {
        while (presser.count() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    };
    QElapsedTimer run_time;
    // Started only once the lines are about to come: setting up the shop is no stall.
    std::optional<Heartbeat> heartbeat;

    if (settings.flood) {
        heartbeat.emplace(settings.heartbeat_ms);
        run_time.start();
        const std::jthread posting = flood(window, settings, last_line);
        wait_for_the_end_box();
    } else {
        // One short product a page, so that the lines come as fast as the shop can answer.
        fakeshop::FakeShop shop({ .page_count = settings.pages,
                                  .products_per_page = 1,
                                  .description_bytes = 30,
                                  .seed = 1 });
        std::mt19937 random(1);
        fakeshop::Reply busy;
        busy.status = 429;
        std::vector<int> pages(size_t(settings.pages - 1));
        std::iota(pages.begin(), pages.end(), 1);
        std::shuffle(pages.begin(), pages.end(), random);
        for (int i = 0; i < std::min(settings.warnings, settings.pages - 1); ++i)
            shop.script(pages[size_t(i)], { busy });

        window.domain_input->setText(shop.domain());
        window.key_input->setText(u"load-key"_s);
        window.workers_spin->setValue(settings.workers);
        heartbeat.emplace(settings.heartbeat_ms);
        run_time.start();
        window.start_btn->click();
        QObject::connect(window.thread.get(), &DownloaderThread::log_signal, &last_line,
                         &LastLine::note, Qt::DirectConnection);
        wait_for_the_end_box();
        window.thread->wait();
    }
    heartbeat->stop();
    const qint64 run_ms = run_time.elapsed();

    const std::vector<Heartbeat::Gap> beats = heartbeat->gaps();
    std::vector<qint64> gaps;
    gaps.reserve(beats.size());
    for (const Heartbeat::Gap &gap : beats)
        gaps.push_back(gap.wall_ms);
    std::sort(gaps.begin(), gaps.end());
    const auto percentile = [&gaps](double p) {
        return gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, size_t(p * double(gaps.size())))];
    };
    const auto stalls
        = std::count_if(gaps.begin(), gaps.end(), [](qint64 gap) { return gap > STALL_LIMIT_MS; });
    const auto warnings = std::count_if(log_at_end.begin(), log_at_end.end(),
                                        [](const LogLine &line) { return line.colour == PURPLE; });
    const auto normal = std::count_if(log_at_end.begin(), log_at_end.end(),
                                      [](const LogLine &line) { return line.colour == GREEN; });
    const qsizetype expected_lines = settings.pages + 2 + settings.warnings;

    if (settings.flood)
        std::printf("flood of %d lines a second from %d threads: ", settings.flood_lines_per_second,
                    settings.workers);
    else
        std::printf("run of %d pages on %d workers: ", settings.pages, settings.workers);
    std::printf("%.1f s, %lld lines in the log view (%lld expected: %lld green, %lld purple)\n",
                double(run_ms) / 1000, qlonglong(log_at_end.size()), qlonglong(expected_lines),
                qlonglong(normal), qlonglong(warnings));
    std::printf("heartbeat every %d ms: %zu beats, gap median %lld ms, 99%% %lld ms, 99.9%% %lld "
                "ms, longest %lld ms, %lld gaps over %lld ms\n",
                settings.heartbeat_ms, gaps.size(), qlonglong(percentile(0.5)),
                qlonglong(percentile(0.99)), qlonglong(percentile(0.999)),
                qlonglong(gaps.empty() ? 0 : gaps.back()), qlonglong(stalls),
                qlonglong(STALL_LIMIT_MS));
    for (const Heartbeat::Gap &gap : beats) {
        if (gap.wall_ms > STALL_LIMIT_MS)
            std::printf("  gap of %lld ms, %lld ms of it on the GUI thread's CPU\n",
                        qlonglong(gap.wall_ms), qlonglong(gap.cpu_ms));
    }
    const bool last_shown
        = !log_at_end.isEmpty() && log_at_end.last().text == last_line.text() && last_line_in_view;
    std::printf("last line shown at the end box: %s\n", last_shown ? "yes" : "NO");

    const bool every_line = log_at_end.size() == expected_lines && normal == settings.pages + 2
        && warnings == settings.warnings;
    const bool passed = stalls == 0 && last_shown && every_line;
    std::printf("%s\n", passed ? "window under load passed" : "window under load FAILED");
    return passed ? 0 : 1;
}
