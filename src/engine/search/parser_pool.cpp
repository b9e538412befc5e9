#include "parser_pool.h"

#include <simdjson.h>

#include <algorithm>

namespace {

// A parser sized for a document this many times larger than the one at hand is replaced, so
// that a worker that once read an unusually large page does not hold its buffers for the run.
constexpr size_t MAX_OVERSIZE = 4;
// Beyond this a parser is let go after its document: what it touched stays resident otherwise,
// outside the run's memory limit.
constexpr size_t MAX_KEPT_CAPACITY = size_t(8) * 1024 * 1024;

} // namespace

ParserPool::ParserPool(int size)
    : m_size(std::max(size, 1))
{ }

ParserPool::~ParserPool() = default;

ParserPool::Lease::Lease(ParserPool &pool, std::unique_ptr<simdjson::dom::parser> parser)
    : m_pool(pool)
    , m_parser(std::move(parser))
{ }

ParserPool::Lease::~Lease()
{
    m_pool.give_back(std::move(m_parser));
}

ParserPool::Lease ParserPool::borrow(size_t document_bytes)
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_returned.wait(lock, [this] { return !m_free.empty() || m_created < m_size; });
    --m_waiting;
    if (m_free.empty()) {
        ++m_created;
        return Lease(*this, std::make_unique<simdjson::dom::parser>());
    }
    std::unique_ptr<simdjson::dom::parser> parser = std::move(m_free.back());
    m_free.pop_back();
    if (parser->capacity() > MAX_OVERSIZE * document_bytes)
        *parser = simdjson::dom::parser();
    return Lease(*this, std::move(parser));
}

void ParserPool::give_back(std::unique_ptr<simdjson::dom::parser> parser)
{
    if (parser->capacity() > MAX_KEPT_CAPACITY)
        *parser = simdjson::dom::parser();
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(parser));
    }
    m_returned.notify_one();
}
