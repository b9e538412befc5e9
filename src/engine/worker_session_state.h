#pragma once

#include "curl_easy.h"
#include "product_search_client.h"

#include <simdjson.h>

struct WorkerSession::State
{
    CurlEasy curl;
    // Parsing into buffers already touched saves a worker about 1 ms per 1.7 MB page; the
    // parser keeps about the size of one page's texts resident between pages.
    simdjson::dom::parser parser;
};
