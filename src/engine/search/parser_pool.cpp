#include "parser_pool.h"

#include <simdjson.h>

#include <algorithm>

namespace {

// Far deeper than any product answer, so that a hostile depth is refused before it costs much.
constexpr size_t MAX_JSON_DEPTH = 256;
// A parser sized for a document this many times larger than the one at hand is replaced, so
// that a worker that once read an unusually large page does not hold its buffers for the run.
constexpr size_t MAX_OVERSIZE = 4;
// Beyond this a parser is let go after its document: what it touched stays resident otherwise,
// outside the run's memory limit.
constexpr size_t MAX_KEPT_CAPACITY = size_t(8) * 1024 * 1024;

// simdjson grows its buffers to the largest document it has read and never shrinks them. Sized
// to the page at hand alone, a parser would grow again for nearly every larger page of a run,
// the kernel unmapping its buffers and faulting new ones in each time; with a quarter to spare
// it grows about once. Room never used is never touched, so it costs no memory.
bool fit(simdjson::dom::parser &parser, size_t document_bytes)
{
    if (parser.capacity() > MAX_OVERSIZE * document_bytes)
        parser = simdjson::dom::parser();
    if (parser.capacity() >= document_bytes && parser.max_depth() == MAX_JSON_DEPTH)
        return true;
    return parser.allocate(document_bytes + document_bytes / 4, MAX_JSON_DEPTH)
        == simdjson::SUCCESS;
}

} // namespace

ParserPool::ParserPool(int size)
    : m_parsers(size_t(std::max(size, 1)))
{
    for (simdjson::dom::parser &parser : m_parsers)
        m_free.push_back(&parser);
}

ParserPool::~ParserPool() = default;

ParserPool::Lease ParserPool::borrow(size_t document_bytes)
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_returned.wait(lock, [this] { return !m_free.empty(); });
    --m_waiting;
    Lease parser(m_free.back(), { this });
    m_free.pop_back();
    lock.unlock();
    if (!fit(*parser, document_bytes))
        return Lease(nullptr, { this });
    return parser;
}

void ParserPool::give_back(simdjson::dom::parser *parser)
{
    if (parser->capacity() > MAX_KEPT_CAPACITY)
        *parser = simdjson::dom::parser();
    const std::lock_guard lock(m_mutex);
    m_free.push_back(parser);
    m_returned.notify_one();
}
