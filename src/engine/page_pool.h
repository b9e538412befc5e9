#pragma once

#include "completion_queue.h"
#include "product_row.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

// Runs pages 0..page_count-1 on min(workers, page_count) threads of its own and gives their
// results back in the order they end. Each worker sets itself up once (for a run: one
// connection of its own) and then takes the lowest page not yet started until none is left,
// so pages start in ascending order and a page waiting between attempts holds its worker.
class PagePool
{
public:
    using PageTask = std::function<PageResult(qint64 page)>;
    // Called once on each worker thread; the task it returns serves all that worker's pages.
    using WorkerSetup = std::function<PageTask()>;

    PagePool(qint64 page_count, int workers, WorkerSetup setup);
    // Shuts down: see shut_down().
    ~PagePool();
    PagePool(const PagePool &) = delete;
    PagePool &operator=(const PagePool &) = delete;

    // The next page to end, or nullopt when every page has ended and been taken.
    std::optional<CompletedPage> take();
    // Drops the results not yet taken and waits until every page has run to its end.
    void shut_down();

    int worker_count() const { return m_workers; }

private:
    void work();
    std::optional<qint64> claim_page();

    const qint64 m_page_count;
    const int m_workers;
    const WorkerSetup m_setup;
    std::atomic<qint64> m_next_page { 0 };
    CompletionQueue m_queue;
    // Plain threads rather than QThreadPool: the workers never outlive the pool and never
    // share a thread, and Debian's Qt, not built for ThreadSanitizer, makes QThreadPool's own
    // locking look like races, which would bury any real one of ours.
    std::vector<std::jthread> m_threads;
};
