#pragma once

#include "cell_value.h"
#include "http_headers.h"
#include "product_row.h"
#include "run_environment.h"

#include <functional>
#include <memory>

// A worker's own HTTPS connection, reused for all the requests of one thread so that a run
// opens about as many connections as it has workers. Never shared by threads.
class WorkerSession
{
public:
    WorkerSession();
    ~WorkerSession();
    WorkerSession(const WorkerSession &) = delete;
    WorkerSession &operator=(const WorkerSession &) = delete;

    struct State;
    State &state() { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

// The two operations of the shop's product search: how many pages there are, and one page's
// products as rows, each with its attempts and waits.
class ProductSearchClient
{
public:
    using WarningSink = std::function<void(const QString &line)>;

    ProductSearchClient(QString url, HttpHeaders headers, int max_retries, int retry_delay_seconds,
                        RunEnvironment environment);

    // "resultsNumberPage" as received, 0 when absent, -1 after three failed attempts.
    CellValue get_total_pages(WorkerSession &session) const;

    // Calls warn from the calling thread before each wait between attempts.
    PageResult fetch_page_data(WorkerSession &session, qint64 page_number,
                               const WarningSink &warn) const;

private:
    QString m_url;
    HttpHeaders m_headers;
    int m_max_retries;
    int m_retry_delay_seconds;
    RunEnvironment m_environment;
};
