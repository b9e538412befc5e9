#include "trust_store.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

QByteArray path_info(CURL *curl, CURLINFO info)
{
    const char *path = nullptr;
    curl_easy_getinfo(curl, info, &path);
    return QByteArray(path);
}

// Those libcurl was built with, which a handle reports before any option has been set.
TrustSources libcurl_defaults()
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return {};
    TrustSources defaults { path_info(curl, CURLINFO_CAINFO), path_info(curl, CURLINFO_CAPATH) };
    curl_easy_cleanup(curl);
    return defaults;
}

bool load_into(X509_STORE *store, const TrustSources &sources)
{
    if (!sources.bundle.isEmpty() && X509_STORE_load_file(store, sources.bundle.constData()) != 1)
        return false;
    if (!sources.directory.isEmpty()
        && X509_STORE_load_path(store, sources.directory.constData()) != 1)
        return false;
    // As libcurl sets them on the store it loads itself: the trusted store's issuers are tried
    // before those a server sends, and a trusted intermediate ends a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return true;
}

X509_STORE *loaded_store(const TrustSources &sources)
{
    X509_STORE *store = X509_STORE_new();
    if (store && !load_into(store, sources)) {
        X509_STORE_free(store);
        store = nullptr;
    }
    // The queue is the thread's; libcurl must not read a failure of ours as one of its own.
    ERR_clear_error();
    return store;
}

void set_path(CURL *curl, CURLoption option, const QByteArray &path)
{
    curl_easy_setopt(curl, option, path.isEmpty() ? nullptr : path.constData());
}

} // namespace

TrustSources TrustSources::of_environment()
{
    const QByteArray bundle = qgetenv("SSL_CERT_FILE");
    if (!bundle.isEmpty())
        return { bundle, {} };
    return libcurl_defaults();
}

TrustStore::TrustStore(TrustSources sources)
    : m_sources(std::move(sources))
{ }

TrustStore::~TrustStore()
{
    X509_STORE_free(m_store);
}

X509_STORE *TrustStore::get() const
{
    std::call_once(m_loading, [this] { m_store = loaded_store(m_sources); });
    return m_store;
}

X509_STORE *trust_in_next_transfer(CURL *curl, const TrustStore &trust)
{
    X509_STORE *store = trust.get();
    if (!store) {
        set_path(curl, CURLOPT_CAINFO, trust.sources().bundle);
        set_path(curl, CURLOPT_CAPATH, trust.sources().directory);
        return nullptr;
    }
    // libcurl 7.88 fills a connection's store after the context callback, into whichever store
    // the connection then has: with no bundle and no directory named, it loads nothing into
    // ours and only sets the two flags it already has, so the shared store never changes. With
    // its cache of stores off, no connection gets a cached store in place of ours.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    return store;
}

void use_trust_store(SSL_CTX *context, X509_STORE *store)
{
    if (store)
        SSL_CTX_set1_cert_store(context, store);
}
