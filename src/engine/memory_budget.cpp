/*
 * Keeps the bytes claimed by concurrent answers within one limit. A MemoryShare draws on the
 * MemoryBudget through cover and returns its whole holding on release, destruction or being
 * assigned over. The budget is a single atomic counter, so threads need no lock.
 */
#include "memory_budget.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 STEP_BYTES = qint64(1024) * 1024;

} // namespace

QString memory_budget_exhausted(qint64 limit_bytes)
{
    return QStringLiteral("brak miejsca w limicie pamięci pobierania, %1 MiB na wszystkie "
                          "odpowiedzi naraz")
        .arg(QString::number(double(limit_bytes) / (1024.0 * 1024.0), 'g', 4));
}

MemoryBudget::MemoryBudget(qint64 limit_bytes)
    : m_limit(limit_bytes)
{ }

bool MemoryBudget::take(qint64 bytes)
{
    qint64 used = m_in_use.load();
    do {
        // Subtracting from the limit avoids the overflow that used + bytes could cause. A failed
        // exchange reloads used, so the room is checked afresh.
        if (bytes > m_limit - used)
            return false;
    } while (!m_in_use.compare_exchange_weak(used, used + bytes));
    return true;
}

void MemoryBudget::give_back(qint64 bytes)
{
    m_in_use.fetch_sub(bytes);
}

MemoryShare::MemoryShare(MemoryBudget *budget)
    : m_budget(budget)
{ }

MemoryShare::~MemoryShare()
{
    release();
}

// The source is left holding nothing, so its destructor cannot give the same bytes back twice.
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
    // Holding 3 MiB and asked for 10 bytes more, it takes a full 1 MiB, sparing the shared counter
    // on later small growth; asked for 10 MiB, it takes exactly 7.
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
    // Zeroing makes a second release harmless.
    m_bytes = 0;
}
