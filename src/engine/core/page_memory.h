#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

class PageMemory;

// Decoded bytes of one answer: far above any real page (a 60 MB description fits), far below
// what a compressed answer can unpack to.
inline constexpr qint64 ANSWER_LIMIT_BYTES = qint64(256) * 1024 * 1024;
// What a run's pages may hold at once: bodies as they arrive, what reading them costs, the
// finished records until they are written and the buffers kept for the next pages.
inline constexpr qint64 RUN_MEMORY_BUDGET_BYTES = qint64(512) * 1024 * 1024;

// A size in MiB for a failure text, such as "0.5" or "256".
QString mebibytes_text(qint64 bytes);

// A page's bytes, from the first byte of its answer to its written records, with what they
// hold of their run's memory, given back when the buffer goes. Move-only, so that part travels
// with the bytes. Without a run's memory (a test, a tool) every size fits.
class PageBuffer
{
public:
    PageBuffer() = default;
    explicit PageBuffer(PageMemory &memory)
        : m_memory(&memory)
    { }
    // The bytes go first, so that the room given back is free already.
    ~PageBuffer()
    {
        m_bytes = QByteArray();
        charge_down_to(0);
    }
    PageBuffer(PageBuffer &&other) noexcept { swap(other); }
    PageBuffer &operator=(PageBuffer &&other) noexcept
    {
        PageBuffer(std::move(other)).swap(*this);
        return *this;
    }

    QByteArray &bytes() { return m_bytes; }
    const QByteArray &bytes() const { return m_bytes; }
    // What the buffer holds of its run's memory: at least the bytes it has touched.
    qint64 charged() const { return m_charged; }
    PageMemory *memory() const { return m_memory; }

    enum class Wait { ForRoom, Never };
    // Holds at least `total` bytes of the run's memory from now on, waiting for room while
    // there is none, and takes a kept buffer when it has none; else the reason, for the user:
    // more than the whole run may hold, the run stopped, no room at once, or given up so that
    // the others can finish.
    [[nodiscard]] std::optional<QString> charge_up_to(qint64 total, Wait wait = Wait::ForRoom);
    void charge_down_to(qint64 total);
    // Room for at least `capacity` bytes.
    void reserve(qsizetype capacity);

private:
    friend class PageMemory;
    void swap(PageBuffer &other) noexcept;

    PageMemory *m_memory = nullptr;
    QByteArray m_bytes;
    qint64 m_charged = 0;
};

// The memory one run's pages may hold, and the buffers of written pages kept for the next
// answers. Owned by the run and handed down to its requests, so nothing of a page outlives the
// run. Each buffer of several MB is a mapping of its own (see memory_allocator.h): fresh, every
// page of it is faulted in and zeroed by the kernel, and unmapping it interrupts every core
// the run is on. Kept buffers save that: each goes to the next answer that asks for room, and
// is freed only when other answers need its room. They count against the limit.
//
// A holder that needs room waits until another gives it back, so honest answers slow down
// instead of failing. Waiting holders cannot free anything, so once every holder waits, none
// ever would: the waiting one that holds the most is then given up, and its room lets the others
// finish.
class PageMemory
{
public:
    explicit PageMemory(qint64 limit_bytes, std::stop_token stop = {})
        : m_limit(limit_bytes)
        , m_stop(std::move(stop))
    { }
    PageMemory(const PageMemory &) = delete;
    PageMemory &operator=(const PageMemory &) = delete;

    qint64 in_use() const { return locked(m_in_use); }
    qint64 idle_bytes() const { return locked(m_idle_bytes); }
    int waiting() const { return int(locked(m_waiting).size()); }

    // Keeps the buffer's memory for a later answer when the limit has room for it. Only for a
    // written page: a failed attempt's buffer may be far larger than the pages (a bomb's), and
    // kept, it would stay resident while nobody needs its room.
    void recycle(PageBuffer buffer);

private:
    friend class PageBuffer;
    struct Waiter;
    template<typename T> T locked(const T &value) const
    {
        const std::lock_guard lock(m_mutex);
        return value;
    }
    std::optional<QString> grow(PageBuffer &holder, qint64 needed, PageBuffer::Wait wait);
    void give_back(PageBuffer &holder, qint64 bytes);
    void charge(PageBuffer &holder, qint64 bytes);
    bool fits(qint64 bytes) const { return m_in_use + bytes <= m_limit; }
    bool take_kept_for_length(PageBuffer &holder, qsizetype capacity);
    bool take_kept(PageBuffer &holder, qint64 size, qint64 bound);
    void free_idle_beyond_limit(std::vector<QByteArray> &freed);
    void wake_waiters();
    void give_up_largest_if_all_wait();

    const qint64 m_limit;
    const std::stop_token m_stop;
    mutable std::mutex m_mutex;
    qint64 m_in_use = 0;
    qint64 m_idle_bytes = 0;
    std::vector<Waiter *> m_waiting;
    std::vector<QByteArray> m_idle;
};
