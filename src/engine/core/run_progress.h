#pragma once

#include <QtGlobal>

#include <atomic>

// Where a run stands, for a status line.
struct RunProgress
{
    // Known after the probe, or the number of pages retried; 0 before.
    qint64 total_pages = 0;
    // Successful pages in the product file.
    qint64 written_pages = 0;
    // Pages in the error file.
    qint64 failed_pages = 0;
    // Pages inside a wait between two attempts right now.
    qint64 waiting_pages = 0;
    // Requests in flight at once the page pool has settled at (see LoadGate); 0 before it starts.
    qint64 concurrency = 0;
    // Answers that refused a request for load (429, or 503 with Retry-After).
    qint64 refused_requests = 0;
};

// The counters behind RunProgress, updated by the run's threads and read by any.
class RunCounters
{
public:
    void set_total(qint64 pages) { m_total = pages; }
    void page_written() { ++m_written; }
    void page_failed() { ++m_failed; }
    void wait_started() { ++m_waiting; }
    void wait_ended() { --m_waiting; }
    void set_concurrency(qint64 requests) { m_concurrency = requests; }
    void load_refused() { ++m_refused; }

    RunProgress snapshot() const
    {
        return { m_total, m_written, m_failed, m_waiting, m_concurrency, m_refused };
    }

private:
    std::atomic<qint64> m_total { 0 };
    std::atomic<qint64> m_written { 0 };
    std::atomic<qint64> m_failed { 0 };
    std::atomic<qint64> m_waiting { 0 };
    std::atomic<qint64> m_concurrency { 0 };
    std::atomic<qint64> m_refused { 0 };
};
