#pragma once

#include "curl_easy.h"

#include <simdjson.h>

// What one worker thread keeps across its pages: its HTTPS connection, so that a run opens
// about as many connections as it has workers, and its JSON parser, whose buffers once touched
// save about 1 ms per 1.7 MB page. Never shared by threads.
struct WorkerSession
{
    CurlEasy curl;
    simdjson::dom::parser parser;
};
