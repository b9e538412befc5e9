#pragma once

#include "curl_easy.h"

#include <simdjson.h>

// What one worker thread keeps across its pages: its HTTPS connection, so that a run opens
// about as many connections as it has workers, and a JSON parser of its own for when its run
// shares none (see ParserPool). Never shared by threads.
struct WorkerSession
{
    CurlEasy curl;
    simdjson::dom::parser parser;
};
