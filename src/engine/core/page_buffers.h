#pragma once

#include <QByteArray>

#include <mutex>
#include <vector>

// Buffers of page size (an answer's body, then the page's records), handed on from a written
// page to the next answer. Each buffer of several MB is a mapping of its own (see
// memory_allocator.h): fresh, every one of its pages is faulted in and zeroed by the kernel, and
// unmapping it interrupts every core the run's threads are on. That cost a third of a run's
// CPU; buffers kept for reuse save it, and a bound on what is kept idle keeps memory bounded.
class PageBuffers
{
public:
    PageBuffers() = default;
    PageBuffers(const PageBuffers &) = delete;
    PageBuffers &operator=(const PageBuffers &) = delete;

    // An empty buffer of at least `capacity` bytes: a kept one when one fits without being
    // more than about twice as large, otherwise a new one with some room to spare.
    QByteArray take(qsizetype capacity);
    // Keeps the buffer's memory for a later take(), unless it is shared, too small to be worth
    // it, too large to hold idle, or enough buffers are kept already.
    void recycle(QByteArray buffer);
    // Frees the kept buffers, so that nothing of a page stays between runs.
    void release_idle();

    // The buffers every run of this process shares.
    static PageBuffers &shared();

private:
    std::mutex m_mutex;
    std::vector<QByteArray> m_idle;
    qsizetype m_idle_bytes = 0;
};
