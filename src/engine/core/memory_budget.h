#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The bytes that all of a run's answers may hold at once: bodies as they arrive, what reading
// them costs and the pages' finished records until they are written. A server that sends
// compressed answers decoding to gigabytes, to every worker at once, meets this limit instead
// of taking the machine.
class MemoryBudget
{
public:
    explicit MemoryBudget(qint64 limit_bytes);
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    qint64 limit() const { return m_limit; }
    qint64 in_use() const { return m_in_use.load(); }

private:
    friend class MemoryShare;
    // Waits a moment for room, since answers arriving together free it again soon, but never
    // long: a share that still does not fit fails, so no two holders wait for each other.
    bool take(qint64 bytes);
    void give_back(qint64 bytes);

    const qint64 m_limit;
    std::atomic<qint64> m_in_use { 0 };
    std::mutex m_mutex;
    std::condition_variable m_given_back;
};

// Decoded bytes of one answer: far above any real page (a 60 MB description fits), far below
// what a compressed answer can unpack to.
inline constexpr qint64 ANSWER_LIMIT_BYTES = qint64(256) * 1024 * 1024;
// What all the answers of a run may hold at once.
inline constexpr qint64 RUN_MEMORY_BUDGET_BYTES = qint64(512) * 1024 * 1024;

// A size in MiB for a failure text, such as "0.5" or "256".
QString mebibytes_text(qint64 bytes);
// Why an attempt failed that found no room in a budget of `limit_bytes`.
QString memory_budget_exhausted(qint64 limit_bytes);

// One holder's part of a budget, given back when it is destroyed. Move-only, so the part
// travels with what it pays for, from a worker's answer to the written page.
class MemoryShare
{
public:
    MemoryShare() = default;
    explicit MemoryShare(MemoryBudget *budget);
    ~MemoryShare();
    MemoryShare(MemoryShare &&other) noexcept;
    MemoryShare &operator=(MemoryShare &&other) noexcept;
    MemoryShare(const MemoryShare &) = delete;
    MemoryShare &operator=(const MemoryShare &) = delete;

    // Grows the share to at least `bytes`, in steps, so that a body growing by small pieces
    // does not touch the shared counter for each; false when the budget has no room left.
    // Without a budget every size fits.
    [[nodiscard]] bool cover(qint64 bytes);
    void release();

    qint64 bytes() const { return m_bytes; }
    MemoryBudget *budget() const { return m_budget; }

private:
    MemoryBudget *m_budget = nullptr;
    qint64 m_bytes = 0;
};
