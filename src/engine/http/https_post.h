#pragma once

#include "attempt_failure.h"
#include "clock.h"
#include "http_headers.h"
#include "page_memory.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

class CurlEasy;
class TrustStore;

struct HttpsRequest
{
    QString url {};
    HttpHeaders headers {};
    QByteArray body {};
    // Bounds the connection set-up and every silence while the answer is awaited and read,
    // not the whole exchange: an answer that keeps trickling in may take longer.
    std::chrono::milliseconds timeout { 0 };
    // What the silences are measured on.
    Clock *clock = &system_clock();
    // Decoded bytes of one answer's body; beyond it the attempt fails.
    qint64 answer_limit_bytes = ANSWER_LIMIT_BYTES;
    // The run's memory, which the body's bytes are paid from as they arrive and its buffer
    // taken from. While it has no room the body waits, its silence not counted. Required.
    PageMemory *memory = nullptr;
    // The run's trusted certificates, handed to each new connection. Required.
    const TrustStore *trust = nullptr;
    // Abandons the exchange at once when requested.
    std::stop_token stop {};
};

// The last answer, after any redirects.
struct HttpAnswer
{
    int status = 0;
    QByteArray reason_phrase;
    QByteArray content_type;
    QString url;
    PageBuffer body;
    // A Retry-After of more than 0 s, in seconds or as a date, as libcurl reads it.
    std::optional<std::chrono::seconds> retry_after;
};

// Sends one POST over HTTP/1.1 (TLS 1.2 at least) and blocks until the whole answer has
// arrived. The server's certificate and host name are verified against the request's trusted
// certificates (see TrustSources). Nothing (no cookie) is kept from one request to the next;
// only the connection is, for reuse.
//
// Redirects are followed only to https on the request's own host and port, or to that host
// with "www." added or removed: the headers carry the shop's key, and it must never reach
// another host. Fails without sending anything when a header value holds a control character,
// because libcurl would send it raw and a CR LF would inject headers.
OrFailure<HttpAnswer> https_post(CurlEasy &easy, const HttpsRequest &request);
