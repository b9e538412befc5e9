#pragma once

#include "page_memory.h"
#include "parser_pool.h"
#include "product_search_client.h"
#include "run_progress.h"
#include "trust_store.h"

// What a run shares among its requests, for a test that makes its clients itself.
struct TestRunState
{
    explicit TestRunState(qint64 memory_bytes = RUN_MEMORY_BUDGET_BYTES, int parser_count = 1)
        : memory(memory_bytes)
        , parsers(parser_count)
    { }

    PageMemory memory;
    ParserPool parsers;
    TrustStore trust;
    RunCounters counters;

    SharedRunState shared() { return { memory, parsers, trust, counters, {} }; }
};
