#include "downloader_thread.h"

#include "attempt_failure.h"
#include "curl_easy.h"
#include "current_exception.h"
#include "endpoint.h"
#include "export_files.h"
#include "export_folder.h"
#include "page_plan.h"
#include "page_pool.h"
#include "product_search_client.h"
#include "worker_session.h"

#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Fixed, so that what a killed run left is replaced by the next one rather than piling up.
const QString WINDOW_STAGED_SUFFIX = u".unfinished"_s;

// What a user most wants to know after a failed write: the last export is still there.
QString with_export_kept(const QString &reason)
{
    return u"%1 (poprzednie pliki pozostały bez zmian)"_s.arg(reason);
}

} // namespace

DownloaderThread::DownloaderThread(const QString &domain, const QString &api_key, int worker_count,
                                   RunEnvironment environment, RunOptions options)
    : QThread(nullptr)
    , url(endpoint_url(domain))
    , headers(request_headers(api_key))
    , num_workers(worker_count)
    , m_environment(environment)
    , m_options(std::move(options))
    , m_memory(environment.memory_budget_bytes, m_stop.get_token())
    , m_parsers(int(std::thread::hardware_concurrency()))
{
    // Lets page_stored carry a StoredPage through a queued connection, as happens when the
    // receiver lives in another thread.
    qRegisterMetaType<StoredPage>();
}

CellValue DownloaderThread::get_total_pages()
{
    try {
        WorkerSession session(&m_tls_sessions);
        AttemptFailure last_failure;
        CellValue pages = client().get_total_pages(session, &last_failure);
        m_probe_failure = last_failure.description;
        m_probe_status = last_failure.status;
        return pages;
    } catch (...) {
        // Without a session of its own the probe cannot ask at all: a failed probe.
        m_probe_failure = describe_current_exception();
        return qint64(-1);
    }
}

PageResult DownloaderThread::fetch_page_data(WorkerSession &session, qint64 page_number,
                                             const PageTurn &turn)
{
    return client().fetch_page_data(
        session, page_number, [this](const QString &line) { emit warning_signal(line); }, turn);
}

void DownloaderThread::request_stop()
{
    m_stop.request_stop();
}

RunProgress DownloaderThread::progress() const
{
    return m_counters.snapshot();
}

RunEnd DownloaderThread::run_end() const
{
    return m_run_end;
}

QString DownloaderThread::probe_failure() const
{
    return m_run_end == RunEnd::NotYet ? QString() : m_probe_failure;
}

std::optional<int> DownloaderThread::probe_status() const
{
    return m_run_end == RunEnd::NotYet ? std::nullopt : m_probe_status;
}

void DownloaderThread::run()
{
    emit log_signal(u"=== Łączę z domeną: %1 ==="_s.arg(url));
    switch (m_options.continuation.kind) {
    case Continuation::Kind::Fresh:
        run_all_pages();
        break;
    case Continuation::Kind::Resume:
        resume_pages(m_options.continuation.pages);
        break;
    case Continuation::Kind::Retry:
        retry_failed_pages(m_options.continuation.pages);
        break;
    }
    release_thread_tls_state();
}

void DownloaderThread::run_all_pages()
{
    const PagePlan plan = plan_pages(get_total_pages());
    if (m_stop.stop_requested())
        return end(RunEnd::Stopped);
    if (plan.kind == PagePlan::Kind::ConnectionError)
        return end(RunEnd::ConnectionError, u"Błąd połączenia! Sprawdź domenę i klucz."_s);
    if (plan.kind == PagePlan::Kind::NoProducts) {
        emit log_signal(u"Brak towarów."_s);
        return end(RunEnd::NoProducts);
    }
    // One arg() call, so that a page count given as a text holding "%2" stays as it came.
    emit log_signal(
        u"Znaleziono %1 stron. Workers: %2"_s.arg(plan.text, QString::number(num_workers)));
    if (const std::optional<QString> error = download_pages(plan))
        return end(RunEnd::WriteError, u"Błąd zapisu: %1"_s.arg(*error));
    end(m_stop.stop_requested() ? RunEnd::Stopped : RunEnd::Finished);
}

void DownloaderThread::retry_failed_pages(const QList<qint64> &pages)
{
    if (!shop_counts_as_before())
        return;
    emit log_signal(u"Ponawiam %1 stron z pliku %2. Workers: %3"_s.arg(
        QString::number(pages.size()), ERROR_CSV_FILENAME, QString::number(num_workers)));
    const PagePlan plan { .kind = PagePlan::Kind::Pages, .listed_pages = pages };
    if (const std::optional<QString> error = download_pages(plan))
        return end(RunEnd::WriteError, u"Błąd zapisu: %1"_s.arg(*error));
    const RunProgress done = progress();
    emit log_signal(u"Ponowiono %1 stron: pobrano %2, wciąż z błędami %3."_s.arg(
        QString::number(done.written_pages + done.failed_pages),
        QString::number(done.written_pages), QString::number(done.failed_pages)));
    end(m_stop.stop_requested() ? RunEnd::Stopped : RunEnd::Finished);
}

void DownloaderThread::resume_pages(const QList<qint64> &pages)
{
    if (!shop_counts_as_before())
        return;
    emit log_signal(u"Wznawiam przerwane pobieranie: zostało %1 stron. Workers: %2"_s.arg(
        QString::number(pages.size()), QString::number(num_workers)));
    const PagePlan plan { .kind = PagePlan::Kind::Pages, .listed_pages = pages };
    if (const std::optional<QString> error = download_pages(plan))
        return end(RunEnd::WriteError, u"Błąd zapisu: %1"_s.arg(*error));
    end(m_stop.stop_requested() ? RunEnd::Stopped : RunEnd::Finished);
}

// A continued run adds to files of the shop as it was, and asks with the key it has now:
// pages counted anew by a changed shop would mix two catalogues in one file, and a refused key
// would be sent again for every page. Ends the run when the probe says it cannot go on. With no
// page to fetch there is nothing to mix and nothing to send: the shop is not asked.
bool DownloaderThread::shop_counts_as_before()
{
    if (m_options.continuation.pages.isEmpty())
        return true;
    const PagePlan counted = plan_pages(get_total_pages());
    if (m_stop.stop_requested())
        end(RunEnd::Stopped);
    else if (counted.kind == PagePlan::Kind::ConnectionError)
        end(RunEnd::ConnectionError, u"Błąd połączenia! Sprawdź domenę i klucz."_s);
    else if (counted.kind != PagePlan::Kind::Pages
             || counted.pages != m_options.continuation.page_count)
        end(RunEnd::PageCountChanged,
            u"Sklep ma teraz %1 stron, a pobieranie, które kontynuuję, miało ich %2."_s.arg(
                counted.text, QString::number(m_options.continuation.page_count)));
    else
        return true;
    return false;
}

void DownloaderThread::end(RunEnd how, const QString &error)
{
    m_run_end = how;
    if (error.isEmpty())
        emit finished_signal();
    else
        emit error_signal(error);
}

ProductSearchClient DownloaderThread::client()
{
    return ProductSearchClient(url, headers, max_retries, retry_delay, m_environment,
                               { .memory = m_memory,
                                 .parsers = m_parsers,
                                 .trust = m_trust,
                                 .counters = m_counters,
                                 .stop = m_stop.get_token() });
}

std::optional<QString> DownloaderThread::download_pages(const PagePlan &plan)
{
    if (m_options.staged_by_front_end)
        return write_files(plan, *m_options.staged_by_front_end);
    auto folder = std::make_shared<ExportFolder>(QString());
    if (auto error = folder->open())
        return with_export_kept(*error);
    QString error;
    const std::optional<ExportTargets> targets
        = ExportTargets::find(folder, WINDOW_STAGED_SUFFIX, &error);
    if (!targets)
        return with_export_kept(error);
    std::optional<QString> failure = write_files(plan, *targets);
    if (!failure && !m_stop.stop_requested())
        failure = folder->check_still_at_path();
    if (failure || m_stop.stop_requested()) {
        targets->discard_staged();
        return failure ? std::optional(with_export_kept(*failure)) : std::nullopt;
    }
    // A rename that fails may follow one that did: the export is not said to be unchanged.
    if (auto landing_failure = targets->land()) {
        targets->discard_staged();
        return landing_failure;
    }
    return std::nullopt;
}

std::optional<QString> DownloaderThread::write_files(const PagePlan &plan,
                                                     const ExportTargets &targets)
{
    // Leaving this block, normally or not, releases the pool first (no page started any more,
    // those under way run to their end and their results are dropped), then the error file,
    // then the product file.
    try {
        ExportFiles files(targets.products, targets.errors, m_options.continuation.kind);
        if (std::optional<QString> error = files.open())
            return error;
        if (plan.kind != PagePlan::Kind::Pages)
            return plan.failure;

        const auto setup = [this] {
            // One connection per worker thread, made and released on that thread.
            auto session = std::make_shared<WorkerSession>(&m_tls_sessions);
            return PagePool::PageTask([this, session](qint64 page, const PageTurn &turn) {
                return fetch_page_data(*session, page, turn);
            });
        };
        const PagePacing pacing { .policy = m_options.load_policy,
                                  .clock = m_environment.clock,
                                  .lone_refusal_wait = std::chrono::seconds(retry_delay),
                                  .counters = &m_counters };
        m_counters.set_total(plan.listed_pages ? plan.listed_pages->size()
                                               : std::max<qint64>(plan.pages, 0));
        PagePool pool = plan.listed_pages
            ? PagePool(*plan.listed_pages, num_workers, setup, m_stop.get_token(), pacing)
            : PagePool(plan.pages, num_workers, setup, m_stop.get_token(), pacing);
        if (std::optional<QString> error = write_results(pool, files))
            return error;
        pool.shut_down();
        return files.close();
    } catch (...) {
        return describe_current_exception();
    }
}

std::optional<QString> DownloaderThread::write_results(PagePool &pool, ExportFiles &files)
{
    while (std::optional<CompletedPage> done = pool.take()) {
        PageResult &result = done->result;
        if (result.end == PageEnd::Crashed)
            return result.log_msg;
        if (result.end == PageEnd::Interrupted)
            continue;
        if (std::optional<QString> error
            = files.write_page(done->page, result, m_environment.clock->now()))
            return error;
        m_memory.recycle(std::move(result.processed_rows));
        if (result.success())
            m_counters.page_written();
        else
            m_counters.page_failed();
        emit page_stored({ .page = done->page,
                           .success = result.success(),
                           .products = result.product_count,
                           .product_file_bytes = files.product_bytes(),
                           .error_file_bytes = files.error_bytes() });
        emit log_signal(result.log_msg);
    }
    return std::nullopt;
}
