#pragma once

#include <QByteArray>

#include <mutex>

typedef void CURL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_st X509_STORE;

// Where the certificates a client trusts come from: the bundle SSL_CERT_FILE names, or else the
// bundle and the directory libcurl was built to use. Empty: none of that kind.
struct TrustSources
{
    QByteArray bundle;
    QByteArray directory;

    // libcurl ignores SSL_CERT_FILE; OpenSSL-based tools honour it, and so do we. The bundle
    // then replaces the system's store, so the system's certificate directory goes too.
    static TrustSources of_environment();
};

// The certificates one run trusts, loaded once, by the connection that needs them first, and
// shared read-only by every connection of the run. Loading the system's bundle costs tens of
// milliseconds of CPU; left to libcurl, each worker's connection would load it again.
class TrustStore
{
public:
    explicit TrustStore(TrustSources sources = TrustSources::of_environment());
    ~TrustStore();
    TrustStore(const TrustStore &) = delete;
    TrustStore &operator=(const TrustStore &) = delete;

    // Null when the sources could not be loaded. From any thread.
    X509_STORE *get() const;
    const TrustSources &sources() const { return m_sources; }

private:
    const TrustSources m_sources;
    mutable std::once_flag m_loading;
    mutable X509_STORE *m_store = nullptr;
};

// Makes the next transfer on `curl` verify servers against `trust`: returns its store, which
// each new connection must be handed (use_trust_store). When the store could not be loaded it
// returns null and libcurl loads the same sources for each new connection itself, and fails as
// it does on an unreadable bundle.
X509_STORE *trust_in_next_transfer(CURL *curl, const TrustStore &trust);

// Hands a new connection's TLS context the store trust_in_next_transfer returned, when it
// returned one.
void use_trust_store(SSL_CTX *context, X509_STORE *store);
