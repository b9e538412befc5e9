#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace fakeshop {

// The connections the shop serves: counted as they are accepted, and their sockets known, so
// that stopping the shop can cut the ones idling in keep-alive instead of waiting out its
// timeout.
class ConnectionRegistry
{
public:
    int accepted() const;
    // Handshakes that resumed a session the client kept from an earlier connection.
    int resumed() const;
    // Shuts down every open connection socket whose local end is `port` on this host.
    void shut_down_all(int port);

    // For the server's SSL_CTX: learns the socket of the connection the calling thread serves,
    // and counts the resumed handshakes.
    static void tls_info_callback(const SSL *ssl, int where, int ret);

private:
    friend class ConnectionPool;
    void run_connection(const std::function<void()> &serve);

    mutable std::mutex m_mutex;
    int m_accepted = 0;
    int m_resumed = 0;
    std::set<int> m_sockets;
};

// httplib's task queue: one job per accepted connection, run on a thread of its own for as long
// as the connection stays open. Threads are made as connections need them, up to a bound, so a
// small test makes few threads and a benchmark with hundreds of keep-alive clients is served.
class ConnectionPool : public httplib::TaskQueue
{
public:
    static constexpr std::size_t MAX_THREADS = 1024;

    explicit ConnectionPool(ConnectionRegistry &registry);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void work();

    ConnectionRegistry &m_registry;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace fakeshop
