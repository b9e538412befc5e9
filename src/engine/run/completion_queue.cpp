/*
 * A bounded queue between the page workers and the single consumer, guarded by one mutex. push
 * adds a page or waits in line for room, take removes the oldest page and wakes the first worker
 * in line, and worker_finished lets take report the end once the count reaches 0. Discarding
 * empties the queue and releases all the waiting workers.
 */
#include "completion_queue.h"

#include <algorithm>

CompletionQueue::CompletionQueue(int capacity, int workers)
    : m_capacity(std::size_t(std::max(capacity, 1)))
    , m_workers_running(workers)
{ }

void CompletionQueue::push(CompletedPage page)
{
    std::unique_lock lock(m_mutex);
    // A newcomer waits even when there is room if others are already in line; otherwise it would
    // overtake them and break the order.
    if (!m_discarding && (!m_waiters.empty() || m_pages.size() >= m_capacity)) {
        Waiter waiter;
        m_waiters.push_back(&waiter);
        waiter.turn.wait(lock, [&] { return m_discarding || may_enter(waiter); });
        // The waiter lives on this stack frame, so its pointer must leave the list before push
        // returns. It also has to go before the wake below, which looks at the front of the line.
        std::erase(m_waiters, &waiter);
    }
    if (!m_discarding) {
        m_pages.push_back(std::move(page));
        m_page_or_end.notify_one();
    }
    // The next waiter may fit as well.
    wake_next_waiter();
}

void CompletionQueue::worker_finished()
{
    std::lock_guard lock(m_mutex);
    --m_workers_running;
    m_page_or_end.notify_one();
}

std::optional<CompletedPage> CompletionQueue::take()
{
    std::unique_lock lock(m_mutex);
    m_page_or_end.wait(lock, [this] { return !m_pages.empty() || m_workers_running == 0; });
    if (m_pages.empty())
        return std::nullopt;
    CompletedPage page = std::move(m_pages.front());
    m_pages.pop_front();
    wake_next_waiter();
    return page;
}

void CompletionQueue::discard_further_pages()
{
    std::lock_guard lock(m_mutex);
    m_discarding = true;
    m_pages.clear();
    for (Waiter *waiter : m_waiters)
        waiter->turn.notify_one();
}

bool CompletionQueue::may_enter(const Waiter &waiter) const
{
    return m_waiters.front() == &waiter && m_pages.size() < m_capacity;
}

void CompletionQueue::wake_next_waiter()
{
    if (!m_waiters.empty())
        m_waiters.front()->turn.notify_one();
}
