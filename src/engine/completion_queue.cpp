/*
 * Hands pages from several workers to a taker through a bounded queue, in the order in which the
 * pushes drew their tickets, until the workers have finished or the pages are discarded.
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
    const quint64 ticket = m_next_ticket++;
    // With the queue full, tickets 5 and 6 both wait; a freed place goes to 5 even if 6 wakes
    // first.
    m_room.wait(lock, [&] {
        return m_discarding || (ticket == m_admitted && m_pages.size() < m_capacity);
    });
    ++m_admitted;
    if (m_discarding)
        return;
    m_pages.push_back(std::move(page));
    m_page_or_end.notify_one();
    // The next ticket may already fit.
    m_room.notify_all();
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
    // Pages still queued when the last worker finishes are handed out before the end is reported.
    m_page_or_end.wait(lock, [this] { return !m_pages.empty() || m_workers_running == 0; });
    if (m_pages.empty())
        return std::nullopt;
    CompletedPage page = std::move(m_pages.front());
    m_pages.pop_front();
    m_room.notify_all();
    return page;
}

void CompletionQueue::discard_further_pages()
{
    std::lock_guard lock(m_mutex);
    m_discarding = true;
    m_pages.clear();
    // Wakes the pushes waiting for room, which then return without storing their page.
    m_room.notify_all();
}
