#pragma once

#include "curl_easy.h"

// What one worker thread keeps across its pages: its HTTPS connection, so that a run opens
// about as many connections as it has workers. Never shared by threads; the TLS sessions it
// resumes are its run's.
struct WorkerSession
{
    explicit WorkerSession(TlsSessionShare *sessions = nullptr)
        : curl(sessions)
    { }

    CurlEasy curl;
};
