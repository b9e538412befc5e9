#include "downloader_thread.h"

#include "endpoint.h"
#include "export_files.h"
#include "page_count.h"
#include "page_pool.h"
#include "product_search_client.h"

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

DownloaderThread::DownloaderThread(const QString &domain, const QString &api_key, int worker_count)
    : DownloaderThread(domain, api_key, worker_count, RunEnvironment {})
{ }

DownloaderThread::DownloaderThread(const QString &domain, const QString &api_key, int worker_count,
                                   RunEnvironment environment)
    : QThread(nullptr)
    , url(endpoint_url(domain))
    , headers(request_headers(api_key))
    , num_workers(worker_count)
    , m_environment(environment)
{ }

CellValue DownloaderThread::get_total_pages()
{
    try {
        WorkerSession session;
        return client().get_total_pages(session);
    } catch (...) {
        // Without a session of its own the probe cannot ask at all: a failed probe.
        return qint64(-1);
    }
}

PageResult DownloaderThread::fetch_page_data(WorkerSession &session, qint64 page_number)
{
    return client().fetch_page_data(session, page_number,
                                    [this](const QString &line) { emit warning_signal(line); });
}

void DownloaderThread::run()
{
    emit log_signal(u"=== Łączę z domeną: %1 ==="_s.arg(url));
    const PageCount count = interpret_page_count(get_total_pages());
    if (count.kind == PageCount::Kind::ConnectionError) {
        emit error_signal(u"Błąd połączenia! Sprawdź domenę i klucz."_s);
        return;
    }
    if (count.kind == PageCount::Kind::NoProducts) {
        emit log_signal(u"Brak towarów."_s);
        emit finished_signal();
        return;
    }
    // One arg() call, so that a page count given as a text holding "%2" stays as it came.
    emit log_signal(
        u"Znaleziono %1 stron. Workers: %2"_s.arg(count.text, QString::number(num_workers)));
    if (const std::optional<QString> error = write_files(count))
        emit error_signal(u"Błąd zapisu: %1"_s.arg(*error));
    else
        emit finished_signal();
}

ProductSearchClient DownloaderThread::client() const
{
    return ProductSearchClient(url, headers, max_retries, retry_delay, m_environment);
}

std::optional<QString> DownloaderThread::write_files(const PageCount &count)
{
    // Leaving this block, normally or not, releases the pool first (every page run to its end,
    // results not taken dropped), then the error file, then the product file.
    try {
        ExportFiles files;
        if (std::optional<QString> error = files.open())
            return error;
        if (count.kind != PageCount::Kind::Pages)
            return count.failure;

        PagePool pool(count.pages, num_workers, [this] {
            // One connection per worker thread, made and released on that thread.
            auto session = std::make_shared<WorkerSession>();
            return PagePool::PageTask(
                [this, session](qint64 page) { return fetch_page_data(*session, page); });
        });
        while (std::optional<CompletedPage> done = pool.take()) {
            if (done->failure)
                return done->failure;
            if (std::optional<QString> error
                = files.write_page(done->page, done->result, m_environment.clock->precise_now()))
                return error;
            emit log_signal(done->result.log_msg);
        }
        pool.shut_down();
        return files.close();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return u"nieznany wyjątek"_s;
    }
}
