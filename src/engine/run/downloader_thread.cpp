#include "downloader_thread.h"

#include "attempt_failure.h"
#include "curl_easy.h"
#include "current_exception.h"
#include "endpoint.h"
#include "export_files.h"
#include "page_plan.h"
#include "page_pool.h"
#include "product_search_client.h"
#include "worker_session.h"

#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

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
    qRegisterMetaType<StoredPage>();
}

CellValue DownloaderThread::get_total_pages()
{
    try {
        WorkerSession session(&m_tls_sessions);
        AttemptFailure last_failure;
        CellValue pages = client().get_total_pages(session, &last_failure);
        m_probe_failure = last_failure.description;
        return pages;
    } catch (...) {
        // Without a session of its own the probe cannot ask at all: a failed probe.
        m_probe_failure = describe_current_exception();
        return qint64(-1);
    }
}

PageResult DownloaderThread::fetch_page_data(WorkerSession &session, qint64 page_number)
{
    return client().fetch_page_data(session, page_number,
                                    [this](const QString &line) { emit warning_signal(line); });
}

void DownloaderThread::request_stop()
{
    m_stop.request_stop();
}

RunProgress DownloaderThread::progress() const
{
    return m_counters.snapshot();
}

RunOutcome DownloaderThread::outcome() const
{
    return m_outcome;
}

QString DownloaderThread::probe_failure() const
{
    return m_outcome == RunOutcome::Running ? QString() : m_probe_failure;
}

void DownloaderThread::run()
{
    emit log_signal(u"=== Łączę z domeną: %1 ==="_s.arg(url));
    if (m_options.retry_pages)
        retry_failed_pages(*m_options.retry_pages);
    else if (m_options.resumed_pages)
        resume_pages(*m_options.resumed_pages);
    else
        run_all_pages();
    release_thread_tls_state();
}

void DownloaderThread::run_all_pages()
{
    const PagePlan plan = plan_pages(get_total_pages());
    if (m_stop.stop_requested())
        return end(RunOutcome::Stopped);
    if (plan.kind == PagePlan::Kind::ConnectionError)
        return end(RunOutcome::ConnectionError, u"Błąd połączenia! Sprawdź domenę i klucz."_s);
    if (plan.kind == PagePlan::Kind::NoProducts) {
        emit log_signal(u"Brak towarów."_s);
        return end(RunOutcome::Finished);
    }
    // One arg() call, so that a page count given as a text holding "%2" stays as it came.
    emit log_signal(
        u"Znaleziono %1 stron. Workers: %2"_s.arg(plan.text, QString::number(num_workers)));
    if (const std::optional<QString> error = download_pages(plan))
        return end(RunOutcome::WriteError, u"Błąd zapisu: %1"_s.arg(*error));
    end(m_stop.stop_requested() ? RunOutcome::Stopped : RunOutcome::Finished);
}

void DownloaderThread::retry_failed_pages(const QList<qint64> &pages)
{
    emit log_signal(u"Ponawiam %1 stron z pliku %2. Workers: %3"_s.arg(
        QString::number(pages.size()), ERROR_CSV_FILENAME, QString::number(num_workers)));
    const PagePlan plan { .kind = PagePlan::Kind::Pages, .listed_pages = pages };
    if (const std::optional<QString> error = download_pages(plan))
        return end(RunOutcome::WriteError, u"Błąd zapisu: %1"_s.arg(*error));
    const RunProgress done = progress();
    emit log_signal(u"Ponowiono %1 stron: pobrano %2, wciąż z błędami %3."_s.arg(
        QString::number(done.written_pages + done.failed_pages),
        QString::number(done.written_pages), QString::number(done.failed_pages)));
    end(m_stop.stop_requested() ? RunOutcome::Stopped : RunOutcome::Finished);
}

void DownloaderThread::resume_pages(const QList<qint64> &pages)
{
    emit log_signal(u"Wznawiam przerwane pobieranie: zostało %1 stron. Workers: %2"_s.arg(
        QString::number(pages.size()), QString::number(num_workers)));
    const PagePlan plan { .kind = PagePlan::Kind::Pages, .listed_pages = pages };
    if (const std::optional<QString> error = download_pages(plan))
        return end(RunOutcome::WriteError, u"Błąd zapisu: %1"_s.arg(*error));
    end(m_stop.stop_requested() ? RunOutcome::Stopped : RunOutcome::Finished);
}

void DownloaderThread::end(RunOutcome outcome, const QString &error)
{
    m_outcome = outcome;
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
    // Leaving this block, normally or not, releases the pool first (no page started any more,
    // those under way run to their end and their results are dropped), then the error file,
    // then the product file.
    try {
        ExportFiles files(
            m_options.output_dir,
            plan.listed_pages ? ExportFiles::Products::Extend : ExportFiles::Products::StartAnew,
            m_options.resumed_pages ? ExportFiles::Errors::Extend : ExportFiles::Errors::StartAnew,
            { .products = m_options.product_file_name, .errors = m_options.error_file_name });
        if (std::optional<QString> error = files.open())
            return error;
        if (plan.kind != PagePlan::Kind::Pages)
            return plan.failure;

        const auto setup = [this] {
            // One connection per worker thread, made and released on that thread.
            auto session = std::make_shared<WorkerSession>(&m_tls_sessions);
            return PagePool::PageTask(
                [this, session](qint64 page) { return fetch_page_data(*session, page); });
        };
        m_counters.set_total(plan.listed_pages ? plan.listed_pages->size()
                                               : std::max<qint64>(plan.pages, 0));
        PagePool pool = plan.listed_pages
            ? PagePool(*plan.listed_pages, num_workers, setup, m_stop.get_token())
            : PagePool(plan.pages, num_workers, setup, m_stop.get_token());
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
        if (done->failure)
            return done->failure;
        PageResult &result = done->result;
        if (result.interrupted)
            continue;
        if (std::optional<QString> error
            = files.write_page(done->page, result, m_environment.clock->now()))
            return error;
        m_memory.recycle(std::move(result.processed_rows));
        if (result.success)
            m_counters.page_written();
        else
            m_counters.page_failed();
        emit page_stored({ .page = done->page,
                           .success = result.success,
                           .products = result.product_count,
                           .product_file_bytes = files.product_bytes(),
                           .error_file_bytes = files.error_bytes() });
        emit log_signal(result.log_msg);
    }
    return std::nullopt;
}
