#pragma once

#include "attempt_failure.h"
#include "http_headers.h"

#include <QByteArray>
#include <QString>

#include <chrono>

class CurlEasy;

struct HttpsRequest
{
    QString url;
    HttpHeaders headers;
    QByteArray body;
    // Bounds the connection set-up and every silence while the answer is awaited and read,
    // not the whole exchange: an answer that keeps trickling in may take longer.
    std::chrono::milliseconds timeout { 0 };
};

// The last answer, after any redirects.
struct HttpAnswer
{
    int status = 0;
    QByteArray reason_phrase;
    QByteArray content_type;
    QString url;
    QByteArray body;
};

// Sends one POST over HTTP/1.1 and blocks until the whole answer has arrived. The server's
// certificate is verified against the system's store, or against the bundle that
// SSL_CERT_FILE names. Redirects are followed, only to https. Nothing (no cookie) is kept
// from one request to the next; only the connection is, for reuse.
//
// Fails without sending anything when a header value holds a control character, because
// libcurl would send it raw and a CR LF would inject headers.
Outcome<HttpAnswer> https_post(CurlEasy &easy, const HttpsRequest &request);
