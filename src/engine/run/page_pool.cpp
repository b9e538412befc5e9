/*
 * Serves pages on worker threads that pass two points: the gate, which limits the requests in
 * flight, and the queue, through which take() gets the results. A worker enters the gate first,
 * claims a page next and keeps that page through its refusals and waits until it has a result to
 * push. An exception from a task becomes a Crashed result, so it ends the page and not its worker.
 * Shutting down closes the gate, discards further results and then joins the threads.
 */
#include "page_pool.h"

#include "current_exception.h"
#include "run_progress.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Pages finished but not yet taken, beyond those their workers still hold. When writing is the
// slower side, each extra page here only costs memory (several MB of rows for a large page).
constexpr int HANDOVER_CAPACITY = 2;

int worker_count_for(qint64 page_count, int workers)
{
    if (page_count <= 0)
        return 0;
    // Clamped in 64 bits before the narrowing: 5000000000 pages with 4 workers give 4, and 3 pages
    // with 8 workers give 3.
    return int(std::clamp<qint64>(page_count, 1, std::max(workers, 1)));
}

} // namespace

PagePool::PagePool(qint64 page_count, int workers, WorkerSetup setup, std::stop_token stop,
                   PagePacing pacing)
    : PagePool({}, page_count, workers, std::move(setup), std::move(stop), pacing)
{ }

PagePool::PagePool(const QList<qint64> &pages, int workers, WorkerSetup setup, std::stop_token stop,
                   PagePacing pacing)
    : PagePool(pages, pages.size(), workers, std::move(setup), std::move(stop), pacing)
{ }

PagePool::PagePool(QList<qint64> listed_pages, qint64 page_count, int workers, WorkerSetup setup,
                   std::stop_token stop, PagePacing pacing)
    : m_listed_pages(std::move(listed_pages))
    , m_page_count(page_count)
    , m_workers(worker_count_for(page_count, workers))
    , m_setup(std::move(setup))
    , m_stop(std::move(stop))
    , m_pacing(pacing)
    , m_gate(pacing.policy, m_workers, pacing.counters)
    , m_queue(HANDOVER_CAPACITY, m_workers)
{
    m_threads.reserve(std::size_t(m_workers));
    try {
        for (int i = 0; i < m_workers; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (...) {
        // The workers already started still run every page to its end.
        shut_down();
        throw;
    }
}

PagePool::~PagePool()
{
    shut_down();
}

std::optional<CompletedPage> PagePool::take()
{
    return m_queue.take();
}

void PagePool::stop_claiming()
{
    // The flag stops a worker that is through the gate but has not claimed yet; closing the gate
    // turns away those waiting there, and a refused page among them ends as Interrupted.
    m_claiming = false;
    m_gate.close();
}

void PagePool::shut_down()
{
    stop_claiming();
    m_queue.discard_further_pages();
    for (std::jthread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

void PagePool::work()
{
    try {
        const PageTask task = m_setup();
        while (const std::optional<LoadRefusal> refusal
               = m_gate.enter(LoadGate::Entry::NewPage, m_stop)) {
            const std::optional<qint64> page = claim_page();
            if (!page) {
                // The place was taken before the claim, so without a page it must be given back,
                // or it would stay counted as in flight.
                m_gate.left();
                break;
            }
            m_queue.push({ *page, run_page(task, *page, { .load_refusal = *refusal }) });
        }
    } catch (...) {
        // This worker cannot serve pages; the others take the pages it leaves.
        m_queue.push({ -1,
                       { .end = PageEnd::Crashed,
                         .log_msg = u"wątek pobierania nie wystartował: %1"_s.arg(
                             describe_current_exception()) } });
    }
    m_queue.worker_finished();
}

PageResult PagePool::run_page(const PageTask &task, qint64 page, PageTurn turn)
{
    for (;;) {
        PageResult result;
        try {
            result = task(page, turn);
        } catch (...) {
            result = { .end = PageEnd::Crashed,
                       .log_msg = u"strona %1: %2"_s.arg(page).arg(describe_current_exception()) };
        }
        if (result.end != PageEnd::RefusedForLoad) {
            if (result.end == PageEnd::Fetched)
                m_gate.answered();
            else
                m_gate.left();
            return result;
        }
        // Alone, the shop refused even one request: nothing is asked of it for a while.
        const bool alone = m_gate.refused();
        // The shop's own time wins even for a lone refusal; without one, a lone refusal waits
        // lone_refusal_wait and any other goes straight back to the gate.
        wait_after_refusal(result.retry_after.value_or(alone ? m_pacing.lone_refusal_wait
                                                             : std::chrono::seconds(0)));
        // This must come before entering again: the gate is still shut by this very refusal, and
        // the page would wait at it too.
        if (alone)
            m_gate.reopen();
        const std::optional<LoadRefusal> refusal
            = m_gate.enter(LoadGate::Entry::ReturningPage, m_stop);
        if (!refusal)
            return { .end = PageEnd::Interrupted };
        // The count of failed attempts goes on from the task's result, while the way to meet the
        // next refusal comes from the new admission.
        turn = { .failed_attempts = result.failed_attempts, .load_refusal = *refusal };
    }
}

void PagePool::wait_after_refusal(std::chrono::seconds duration)
{
    if (duration <= std::chrono::seconds(0))
        return;
    if (m_pacing.counters)
        m_pacing.counters->wait_started();
    m_pacing.clock->sleep_for(duration, m_stop);
    if (m_pacing.counters)
        m_pacing.counters->wait_ended();
}

std::optional<qint64> PagePool::claim_page()
{
    if (!m_claiming || m_stop.stop_requested())
        return std::nullopt;
    const qint64 index = m_next_index.fetch_add(1, std::memory_order_relaxed);
    if (index >= m_page_count)
        return std::nullopt;
    // An empty list is not mistaken for a range: its page count is 0, so no worker was started.
    return m_listed_pages.isEmpty() ? index : m_listed_pages[index];
}
