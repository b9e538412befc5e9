/*
 * Counts the bytes that holders reserve against one limit shared by threads. A share asks its
 * budget for more in cover() and returns everything in release(), which its destructor and move
 * assignment also call. The budget's mutex guards each change of the counter, and giving back
 * wakes the threads waiting for room.
 */
#include "memory_budget.h"

#include <algorithm>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 STEP_BYTES = qint64(1024) * 1024;
// Far below any timeout of a request, which a share taken while an answer arrives must not hit.
constexpr std::chrono::milliseconds ROOM_WAIT { 500 };

} // namespace

QString mebibytes_text(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 4);
}

QString memory_budget_exhausted(qint64 limit_bytes)
{
    return u"brak miejsca w limicie pamięci pobierania, %1 MiB na wszystkie "
           u"odpowiedzi naraz"_s.arg(mebibytes_text(limit_bytes));
}

MemoryBudget::MemoryBudget(qint64 limit_bytes)
    : m_limit(limit_bytes)
{ }

bool MemoryBudget::take(qint64 bytes)
{
    std::unique_lock lock(m_mutex);
    const auto fits = [&] {
        // Subtracting keeps a very large `bytes` from overflowing a sum.
        return bytes <= m_limit - m_in_use;
    };
    if (!m_given_back.wait_for(lock, ROOM_WAIT, fits))
        return false;
    m_in_use += bytes;
    return true;
}

void MemoryBudget::give_back(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_in_use -= bytes;
    }
    // Waiters need different sizes, so waking just one could pick one that still does not fit.
    m_given_back.notify_all();
}

MemoryShare::MemoryShare(MemoryBudget *budget)
    : m_budget(budget)
{ }

MemoryShare::~MemoryShare()
{
    release();
}

// The emptied source has nothing left for its destructor to give back.
MemoryShare::MemoryShare(MemoryShare &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{ }

MemoryShare &MemoryShare::operator=(MemoryShare &&other) noexcept
{
    if (this != &other) {
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool MemoryShare::cover(qint64 bytes)
{
    if (!m_budget || bytes <= m_bytes)
        return true;
    // Holding 1 MiB, a call for 1.5 takes 1 more and ends at 2; a call for 5 takes 4.
    const qint64 wanted = std::max(bytes, m_bytes + STEP_BYTES) - m_bytes;
    // Near the limit a whole step may not fit where the bytes themselves still do.
    if (!m_budget->take(wanted)) {
        if (!m_budget->take(bytes - m_bytes))
            return false;
        m_bytes = bytes;
        return true;
    }
    m_bytes += wanted;
    return true;
}

void MemoryShare::release()
{
    if (m_budget && m_bytes > 0)
        m_budget->give_back(m_bytes);
    m_bytes = 0;
}
