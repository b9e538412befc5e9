#include "parser_pool.h"

#include <algorithm>

ParserPool::ParserPool(int size)
    : m_size(std::max(size, 1))
{ }

ParserPool::Lease::Lease(ParserPool &pool, std::unique_ptr<simdjson::dom::parser> parser)
    : m_pool(pool)
    , m_parser(std::move(parser))
{ }

ParserPool::Lease::~Lease()
{
    m_pool.give_back(std::move(m_parser));
}

ParserPool::Lease ParserPool::borrow()
{
    std::unique_lock lock(m_mutex);
    m_returned.wait(lock, [this] { return !m_free.empty() || m_created < m_size; });
    if (m_free.empty()) {
        ++m_created;
        return Lease(*this, std::make_unique<simdjson::dom::parser>());
    }
    std::unique_ptr<simdjson::dom::parser> parser = std::move(m_free.back());
    m_free.pop_back();
    return Lease(*this, std::move(parser));
}

void ParserPool::give_back(std::unique_ptr<simdjson::dom::parser> parser)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(parser));
    }
    m_returned.notify_one();
}
