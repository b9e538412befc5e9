#pragma once

#include "curl_easy.h"
#include "product_search_client.h"

#include <simdjson.h>

struct WorkerSession::State
{
    State();

    CurlEasy curl;
    simdjson::dom::parser parser;
};
