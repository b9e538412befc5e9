#pragma once

#include "cell_value.h"
#include "http_headers.h"
#include "page_memory.h"
#include "page_result.h"
#include "page_turn.h"
#include "parser_pool.h"
#include "run_environment.h"
#include "run_options.h"
#include "run_progress.h"
#include "stored_page.h"
#include "tls_session_share.h"
#include "trust_store.h"

#include <QThread>

#include <atomic>
#include <optional>
#include <stop_token>

class ExportFiles;
class PagePool;
class ProductSearchClient;
struct PagePlan;
struct WorkerSession;

// How a run ended, for a front end that must tell the cases apart beyond the end signal.
enum class RunEnd {
    NotYet, // no end signal yet
    Finished, // finished_signal: every page ended, some perhaps in the error file
    NoProducts, // finished_signal after "Brak towarów.": the probe found none, no file written
    ConnectionError, // error_signal: the probe failed
    WriteError, // error_signal: "Błąd zapisu: ..."
    Stopped, // finished_signal after request_stop(): whole pages only, the rest never asked for
    PageCountChanged, // error_signal: a resumed run's shop counts other pages now; no file touched
};

// One download run on a thread of its own: the page-count probe, the page pool and both
// output files. Serves exactly one run. A run of the window's (default options) writes its
// files under hidden names in the working directory and renames them over the export only
// when it has finished: a stop, a write error or a crash leaves the last export as it was.
class DownloaderThread : public QThread
{
    Q_OBJECT

public:
    // Tests pass a fake clock and short timeouts; the window's runs take the default options.
    DownloaderThread(const QString &domain, const QString &api_key, int num_workers,
                     RunEnvironment environment = {}, RunOptions options = {});

    const QString url;
    const HttpHeaders headers;
    const int num_workers;
    const int max_retries = 15;
    const int retry_delay = 60;

    CellValue get_total_pages();
    PageResult fetch_page_data(WorkerSession &session, qint64 page_number,
                               const PageTurn &turn = {});

    // From any thread, at any time: no page is started any more, waits between attempts and
    // requests under way end at once, the page being written is finished, and the run ends
    // with finished_signal.
    void request_stop();
    // From any thread.
    RunProgress progress() const;
    // Meaningful once the end signal has been emitted.
    RunEnd run_end() const;
    // After a ConnectionError end: why the probe's last attempt failed. The window shows
    // only its error line; a console program names the cause.
    QString probe_failure() const;
    // After a ConnectionError end: the HTTP status of the probe's last answer, when the
    // shop answered at all (401: the key refused).
    std::optional<int> probe_status() const;

signals:
    void log_signal(const QString &text);
    void warning_signal(const QString &text);
    void finished_signal();
    void error_signal(const QString &text);
    // After each page's write, before its log line.
    void page_stored(const StoredPage &page);

protected:
    void run() override;

private:
    ProductSearchClient client();
    void run_all_pages();
    void retry_failed_pages(const QList<qint64> &pages);
    void resume_pages(const QList<qint64> &pages);
    bool shop_counts_as_before();
    // The files written and, unless the front end stages them, landed over the export; the
    // reason when any step failed.
    std::optional<QString> download_pages(const PagePlan &plan);
    // From opening the files to closing them, the pool running in between.
    std::optional<QString> write_files(const PagePlan &plan, const ExportTargets &targets);
    std::optional<QString> write_results(PagePool &pool, ExportFiles &files);
    void end(RunEnd how, const QString &error = {});

    const RunEnvironment m_environment;
    const RunOptions m_options;
    std::stop_source m_stop;
    // What the run's pages hold and the buffers kept for the next ones: the run's alone, freed
    // with it.
    PageMemory m_memory;
    ParserPool m_parsers;
    // Its sources are taken as the run is made, its certificates loaded on the run's first
    // connection.
    TrustStore m_trust;
    // Lets a worker's first connection resume a handshake the probe or another worker made.
    // Outlives every connection of the run: the sessions end with the page pool, inside run().
    TlsSessionShare m_tls_sessions;
    RunCounters m_counters;
    // Written before m_run_end, read after it.
    QString m_probe_failure;
    std::optional<int> m_probe_status;
    std::atomic<RunEnd> m_run_end { RunEnd::NotYet };
};
