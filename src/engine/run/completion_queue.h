#pragma once

#include "page_result.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// One ended page fetch as it leaves its worker; never RefusedForLoad.
struct CompletedPage
{
    qint64 page = 0;
    PageResult result;
};

// Hands ended pages from the workers to the download thread in the order they end. Holds at
// most `capacity` pages, so a run keeps O(workers) pages in memory whatever its page count:
// workers that find it full wait, holding their page, and are let in in the order they
// arrived, so completion order holds even then.
class CompletionQueue
{
public:
    CompletionQueue(int capacity, int workers);

    void push(CompletedPage page);
    void worker_finished();
    // Blocks until a page has ended; nullopt once every worker has finished and all is taken.
    std::optional<CompletedPage> take();
    // From now on pages are dropped as they arrive, and no worker waits for room.
    void discard_further_pages();

private:
    // A worker waiting for room. Each has its own condition variable, so that freeing one
    // place wakes exactly the worker whose turn it is, not all two hundred of them.
    struct Waiter
    {
        std::condition_variable turn;
    };

    bool may_enter(const Waiter &waiter) const;
    void wake_next_waiter();

    std::mutex m_mutex;
    std::condition_variable m_page_or_end;
    std::deque<CompletedPage> m_pages;
    std::deque<Waiter *> m_waiters;
    const std::size_t m_capacity;
    int m_workers_running;
    bool m_discarding = false;
};
