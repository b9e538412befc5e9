/*
 * Lets curl handles on several threads share TLS sessions, with libcurl calling back into this
 * object to lock one mutex per kind of data.
 */
#include "tls_session_share.h"

#include <curl/curl.h>

namespace {

static_assert(CURL_LOCK_DATA_LAST <= TlsSessionShare::LOCKED_KINDS,
              "a lock for every kind of shared data");

void lock(CURL *, curl_lock_data data, curl_lock_access, void *share)
{
    static_cast<TlsSessionShare *>(share)->lock_for(data).lock();
}

void unlock(CURL *, curl_lock_data data, void *share)
{
    static_cast<TlsSessionShare *>(share)->lock_for(data).unlock();
}

} // namespace

TlsSessionShare::TlsSessionShare()
    : m_share(curl_share_init())
{
    if (!m_share)
        return;
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &unlock);
    // The callbacks get this pointer back, so the object must stay at one address.
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

TlsSessionShare::~TlsSessionShare()
{
    // Runs while the mutexes still exist, because libcurl locks through the callbacks during
    // cleanup.
    curl_share_cleanup(m_share);
}
