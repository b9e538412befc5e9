#pragma once

#include "curl_easy.h"
#include "product_search_client.h"

struct WorkerSession::State
{
    CurlEasy curl;
};
