#pragma once

#include "cell_value.h"
#include "http_headers.h"
#include "page_result.h"
#include "page_turn.h"
#include "run_environment.h"

#include <functional>
#include <stop_token>

struct AttemptFailure;
class PageMemory;
class ParserPool;
class RunCounters;
class TrustStore;
struct HttpsRequest;
struct WorkerSession;

// What the requests of one run share: the memory their answers may hold, the parsers that read
// them, the certificates their servers are checked against, the run's counters and its stop
// request.
struct SharedRunState
{
    PageMemory &memory;
    ParserPool &parsers;
    const TrustStore &trust;
    RunCounters &counters;
    std::stop_token stop;
};

// The two operations of the shop's product search: how many pages there are, and one page's
// products as records, each with its attempts and waits.
class ProductSearchClient
{
public:
    using WarningSink = std::function<void(const QString &line)>;

    ProductSearchClient(QString url, HttpHeaders headers, int max_retries, int retry_delay_seconds,
                        RunEnvironment environment, SharedRunState shared);

    // "resultsNumberPage" as received, 0 when absent, -1 after three failed attempts (or once
    // the run is stopped). With -1, `last_failure`, when given, holds why the last attempt
    // failed, for a front end that must say more than the window's one line. With the
    // environment's probe_ends_on_refused_key, a 401 or 403 is the last attempt.
    CellValue get_total_pages(WorkerSession &session, AttemptFailure *last_failure = nullptr) const;

    // Calls warn from the calling thread before each wait between attempts. A stop request
    // ends the fetch at once with an interrupted result. `turn` says how a refusal for load
    // is met, and how many attempts earlier turns of the page have used up.
    PageResult fetch_page_data(WorkerSession &session, qint64 page_number, const WarningSink &warn,
                               const PageTurn &turn = {}) const;

private:
    HttpsRequest request(qint64 page_number, std::chrono::milliseconds timeout) const;
    void wait_before_next_attempt(std::chrono::seconds wait) const;

    QString m_url;
    HttpHeaders m_headers;
    int m_max_retries;
    int m_retry_delay_seconds;
    RunEnvironment m_environment;
    SharedRunState m_shared;
};
