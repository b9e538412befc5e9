#include "curl_easy.h"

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

CurlEasy::CurlEasy()
    : m_handle(curl_easy_init())
{ }

CurlEasy::~CurlEasy()
{
    curl_easy_cleanup(m_handle);
}

CurlEasy::CurlEasy(CurlEasy &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{ }

CurlEasy &CurlEasy::operator=(CurlEasy &&other) noexcept
{
    std::swap(m_handle, other.m_handle);
    return *this;
}

void release_thread_tls_state()
{
    OPENSSL_thread_stop();
}
