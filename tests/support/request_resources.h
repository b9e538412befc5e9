#pragma once

#include "page_memory.h"
#include "trust_store.h"

// What a run hands each of its requests, for the requests a test sends outside a run: memory
// as large as a run's, and the certificates SSL_CERT_FILE names when they are made.
struct RequestResources
{
    PageMemory memory { RUN_MEMORY_BUDGET_BYTES };
    TrustStore trust;
};

// The test process's own, made at their first use: after its main() has named the test
// authority as the only one it trusts.
inline RequestResources &process_request_resources()
{
    static RequestResources resources;
    return resources;
}
