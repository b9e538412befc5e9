#pragma once

#include <array>
#include <mutex>

typedef void CURLSH;

// The TLS sessions of one run's connections, which any of its workers may resume: a worker's
// first connection then skips the full handshake another worker already made with that host.
// libcurl resumes a session only with the host, port and TLS settings (peer and host checks
// included) it was made with, so only a session whose certificate passed those checks. The
// run's alone; it must outlive every handle given to it.
class TlsSessionShare
{
public:
    TlsSessionShare();
    ~TlsSessionShare();
    TlsSessionShare(const TlsSessionShare &) = delete;
    TlsSessionShare &operator=(const TlsSessionShare &) = delete;

    // Null when libcurl could not create it (out of memory): each handle then keeps its own.
    CURLSH *get() const { return m_share; }

    // Kinds of data libcurl may lock, at least as many as libcurl has.
    static constexpr std::size_t LOCKED_KINDS = 8;
    // One per kind of data libcurl locks, for its lock callbacks.
    std::mutex &lock_for(int data) { return m_locks.at(std::size_t(data)); }

private:
    std::array<std::mutex, LOCKED_KINDS> m_locks;
    CURLSH *m_share = nullptr;
};
