/*
 * Pairs an easy handle with the multi handle that keeps its connections, so replacing the multi
 * handle alone drops them while the easy handle and its shared TLS sessions stay.
 */
#include "curl_easy.h"

#include "tls_session_share.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <utility>

CurlGlobal::CurlGlobal()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlGlobal::~CurlGlobal()
{
    curl_global_cleanup();
}

CurlEasy::CurlEasy(TlsSessionShare *sessions)
    : m_handle(curl_easy_init())
    , m_multi(curl_multi_init())
{
    // Kept through curl_easy_reset(), which each request starts with.
    if (m_handle && sessions && sessions->get())
        curl_easy_setopt(m_handle, CURLOPT_SHARE, sessions->get());
}

CurlEasy::~CurlEasy()
{
    curl_easy_cleanup(m_handle);
    curl_multi_cleanup(m_multi);
}

void CurlEasy::drop_connections()
{
    curl_multi_cleanup(m_multi);
    // If this gives null, the next transfer fails as out of memory.
    m_multi = curl_multi_init();
}

CurlEasy::CurlEasy(CurlEasy &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_multi(std::exchange(other.m_multi, nullptr))
{ }

CurlEasy &CurlEasy::operator=(CurlEasy &&other) noexcept
{
    // The old handles pass to other, whose destructor frees them; self-assignment changes nothing.
    std::swap(m_handle, other.m_handle);
    std::swap(m_multi, other.m_multi);
    return *this;
}

void release_thread_tls_state()
{
    OPENSSL_thread_stop();
}
