#include "tls_read_ahead.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

namespace {

// Measured on 1.8 MB answers: a larger buffer took fewer receives but no less CPU, and one
// past malloc's mmap threshold cost page faults, as OpenSSL frees it whenever it runs empty.
constexpr size_t READ_AHEAD_BYTES = size_t(64) * 1024;

// A transfer's records are read on the thread that drives it, inside its loop, and a thread
// drives one transfer at a time.
thread_local std::uint64_t t_records_begun = 0;

void count_records_begun(int sent, int, int content_type, const void *, size_t, SSL *, void *)
{
    if (!sent && content_type == SSL3_RT_HEADER)
        ++t_records_begun;
}

SSL *connection_tls(CURL *curl)
{
    curl_tlssessioninfo *info = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info
        || info->backend != CURLSSLBACKEND_OPENSSL)
        return nullptr;
    return static_cast<SSL *>(info->internals);
}

} // namespace

void read_records_ahead(SSL_CTX *context)
{
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, READ_AHEAD_BYTES);
    // libcurl sets a message callback of its own only on verbose transfers, which ours are not.
    SSL_CTX_set_msg_callback(context, count_records_begun);
}

bool HeldRecords::prompt_reading()
{
    SSL *tls = connection_tls(m_curl);
    if (!tls || !SSL_has_pending(tls)) {
        m_prompted_at.reset();
        return false;
    }
    const Progress now { tls, t_records_begun, BIO_number_read(SSL_get_rbio(tls)) };
    // A read begins the first whole record OpenSSL holds. One prompted read that began no
    // record and took nothing from the socket thus found part of a record alone, whose rest
    // can only come through the socket, or found libcurl not reading yet, which it starts at a
    // turn the socket or its own timer brings: either way the loop may wait.
    if (m_prompted_at == now) {
        m_prompted_at.reset();
        return false;
    }
    m_prompted_at = now;
    // Taken out of a pause, a transfer is read at its next turn whatever its socket says, as
    // libcurl assumes that data may have been read off the socket already.
    curl_easy_pause(m_curl, CURLPAUSE_RECV);
    curl_easy_pause(m_curl, CURLPAUSE_CONT);
    return true;
}
