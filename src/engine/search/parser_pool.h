#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Only the files that parse need simdjson's header, which is longer than all of Qt's that a
// file of ours includes.
namespace simdjson::dom {
class parser;
}

// The JSON parsers of one run, shared by its workers. Parsing keeps a core busy while it runs,
// so no more parsers exist than the machine has cores: with 200 workers, 200 parsers would each
// keep a page's worth of buffers resident. A worker with an answer to read waits for a free
// one; each keeps its buffers across pages, which saves re-touching them for every page, unless
// they grew large for one page. A parser touches no memory until its first document.
class ParserPool
{
public:
    explicit ParserPool(int size);
    ~ParserPool();
    ParserPool(const ParserPool &) = delete;
    ParserPool &operator=(const ParserPool &) = delete;

    struct GiveBack
    {
        ParserPool *pool;
        void operator()(simdjson::dom::parser *parser) const { pool->give_back(parser); }
    };
    // A parser borrowed until the lease is destroyed.
    using Lease = std::unique_ptr<simdjson::dom::parser, GiveBack>;

    // A parser with room for a document of `document_bytes`; none when there is no memory left
    // for that room.
    Lease borrow(size_t document_bytes);
    // Workers inside borrow() right now.
    int waiting() const { return m_waiting; }

private:
    void give_back(simdjson::dom::parser *parser);

    std::vector<simdjson::dom::parser> m_parsers;
    std::vector<simdjson::dom::parser *> m_free;
    std::atomic<int> m_waiting = 0;
    std::mutex m_mutex;
    std::condition_variable m_returned;
};
