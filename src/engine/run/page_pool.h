#pragma once

#include "completion_queue.h"
#include "page_result.h"

#include <QList>

#include <atomic>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

// Runs pages 0..page_count-1, or the pages of a list, on min(workers, pages) threads of its
// own and gives their results back in the order they end. Each worker sets itself up once (for
// a run: one connection of its own) and then takes the next page not yet started until none is
// left, so pages start in order and a page waiting between attempts holds its worker.
class PagePool
{
public:
    using PageTask = std::function<PageResult(qint64 page)>;
    // Called once on each worker thread; the task it returns serves all that worker's pages.
    using WorkerSetup = std::function<PageTask()>;

    // Once `stop` is requested no page is started any more.
    PagePool(qint64 page_count, int workers, WorkerSetup setup, std::stop_token stop = {});
    PagePool(const QList<qint64> &pages, int workers, WorkerSetup setup, std::stop_token stop = {});
    // Shuts down: see shut_down().
    ~PagePool();
    PagePool(const PagePool &) = delete;
    PagePool &operator=(const PagePool &) = delete;

    // The next page to end, or nullopt when every page has ended and been taken.
    std::optional<CompletedPage> take();
    // No page not yet started is started any more; those under way run to their end.
    void stop_claiming();
    // Stops claiming, drops the results not yet taken and waits until every page under way has
    // run to its end.
    void shut_down();

    int worker_count() const { return m_workers; }

private:
    PagePool(QList<qint64> listed_pages, qint64 page_count, int workers, WorkerSetup setup,
             std::stop_token stop);
    void work();
    std::optional<qint64> claim_page();

    // Empty: pages 0..m_page_count-1.
    const QList<qint64> m_listed_pages;
    const qint64 m_page_count;
    const int m_workers;
    const WorkerSetup m_setup;
    std::atomic<qint64> m_next_index { 0 };
    std::atomic<bool> m_claiming { true };
    const std::stop_token m_stop;
    CompletionQueue m_queue;
    // Plain threads rather than QThreadPool: the workers never outlive the pool and never
    // share a thread, and Debian's Qt, not built for ThreadSanitizer, makes QThreadPool's own
    // locking look like races, which would bury any real one of ours.
    std::vector<std::jthread> m_threads;
};
