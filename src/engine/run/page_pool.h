#pragma once

#include "clock.h"
#include "completion_queue.h"
#include "load_gate.h"
#include "page_result.h"
#include "page_turn.h"

#include <QList>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

class RunCounters;

// How a page pool paces its requests.
struct PagePacing
{
    LoadPolicy policy = LoadPolicy::FixedWaits;
    // What the waits after refusals are made on.
    Clock *clock = &system_clock();
    // After a refusal with nothing else in flight, when the shop named no time.
    std::chrono::seconds lone_refusal_wait { 60 };
    // Told the window and the waits; may be null.
    RunCounters *counters = nullptr;
};

// Runs pages 0..page_count-1, or the pages of a list, on min(workers, pages) threads of its
// own and gives their results back in the order they end. Each worker sets itself up once (for
// a run: one connection of its own) and then takes the next page not yet started until none is
// left, so pages start in order and a page waiting between attempts holds its worker. Requests
// go out as the pool's LoadGate lets them: a page the shop refused for load is handed back by
// its task, waits what the shop asked, if anything, and goes again as soon as there is room.
class PagePool
{
public:
    using PageTask = std::function<PageResult(qint64 page, const PageTurn &turn)>;
    // Called once on each worker thread; the task it returns serves all that worker's pages.
    using WorkerSetup = std::function<PageTask()>;

    // Once `stop` is requested no page is started any more, and waits after refusals end.
    PagePool(qint64 page_count, int workers, WorkerSetup setup, std::stop_token stop = {},
             PagePacing pacing = {});
    PagePool(const QList<qint64> &pages, int workers, WorkerSetup setup, std::stop_token stop = {},
             PagePacing pacing = {});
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
             std::stop_token stop, PagePacing pacing);
    void work();
    std::optional<qint64> claim_page();
    // The page's turns until it ends in any way but a refusal for load.
    PageResult run_page(const PageTask &task, qint64 page, PageTurn turn);
    void wait_after_refusal(std::chrono::seconds duration);

    // Empty: pages 0..m_page_count-1.
    const QList<qint64> m_listed_pages;
    const qint64 m_page_count;
    const int m_workers;
    const WorkerSetup m_setup;
    std::atomic<qint64> m_next_index { 0 };
    std::atomic<bool> m_claiming { true };
    const std::stop_token m_stop;
    const PagePacing m_pacing;
    LoadGate m_gate;
    CompletionQueue m_queue;
    // Plain threads rather than QThreadPool: the workers never outlive the pool and never
    // share a thread, and Debian's Qt, not built for ThreadSanitizer, makes QThreadPool's own
    // locking look like races, which would bury any real one of ours.
    std::vector<std::jthread> m_threads;
};
