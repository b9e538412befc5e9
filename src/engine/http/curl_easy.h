#pragma once

typedef void CURL;
typedef void CURLM;

class TlsSessionShare;

// libcurl's process-wide set-up, which must happen before any other thread starts: one in
// main() and one in each test's main().
class CurlGlobal
{
public:
    CurlGlobal();
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal &) = delete;
    CurlGlobal &operator=(const CurlGlobal &) = delete;
};

// Owns one libcurl easy handle and the multi handle it is driven through. The multi handle keeps
// the connections alive between requests, so one holder per thread, reused, opens a connection
// once rather than once per request. Given the run's TLS sessions, its first connection resumes
// one another holder made with the same host.
class CurlEasy
{
public:
    explicit CurlEasy(TlsSessionShare *sessions = nullptr);
    ~CurlEasy();
    CurlEasy(CurlEasy &&other) noexcept;
    CurlEasy &operator=(CurlEasy &&other) noexcept;
    CurlEasy(const CurlEasy &) = delete;
    CurlEasy &operator=(const CurlEasy &) = delete;

    // Null when libcurl could not create a handle (out of memory).
    CURL *get() const { return m_handle; }
    CURLM *multi() const { return m_multi; }
    // Closes the connections kept for the next requests, which then open new ones. Not while
    // a transfer is under way.
    void drop_connections();

private:
    CURL *m_handle = nullptr;
    CURLM *m_multi = nullptr;
};

// Frees what the TLS library under libcurl keeps for the calling thread. The library does it by
// itself when a thread ends, but a QThread counts as finished, and wait() returns, before that
// happens: a process that ends right after wait() can tear the library down first, and the
// thread's state is then never freed (LeakSanitizer reports it). Called last on such a thread.
void release_thread_tls_state();
