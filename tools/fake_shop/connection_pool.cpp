#include "connection_pool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace fakeshop {
namespace {

struct ServedConnection
{
    ConnectionRegistry *registry = nullptr;
    int socket = -1;
};

// httplib hands the pool an opaque job, so the socket is learnt from the TLS handshake,
// which runs on the thread serving the connection.
thread_local ServedConnection t_served;

bool is_local_end_of(int socket, int port)
{
    sockaddr_in address {};
    socklen_t length = sizeof(address);
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    return address.sin_family == AF_INET && ntohs(address.sin_port) == port;
}

} // namespace

int ConnectionRegistry::accepted() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

int ConnectionRegistry::resumed() const
{
    std::lock_guard lock(m_mutex);
    return m_resumed;
}

void ConnectionRegistry::shut_down_all(int port)
{
    std::lock_guard lock(m_mutex);
    // A socket may have been closed a moment ago and its number reused; only one still bound
    // to the shop's own port is certainly one of its connections.
    for (int socket : m_sockets) {
        if (is_local_end_of(socket, port))
            ::shutdown(socket, SHUT_RDWR);
    }
}

void ConnectionRegistry::tls_info_callback(const SSL *ssl, int where, int)
{
    ServedConnection &served = t_served;
    if (served.registry == nullptr)
        return;
    if ((where & SSL_CB_HANDSHAKE_DONE) != 0 && SSL_session_reused(ssl) != 0) {
        std::lock_guard lock(served.registry->m_mutex);
        ++served.registry->m_resumed;
    }
    if (served.socket != -1)
        return;
    served.socket = SSL_get_fd(ssl);
    std::lock_guard lock(served.registry->m_mutex);
    served.registry->m_sockets.insert(served.socket);
}

void ConnectionRegistry::run_connection(const std::function<void()> &serve)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_accepted;
    }
    t_served = { this, -1 };
    serve();
    std::lock_guard lock(m_mutex);
    m_sockets.erase(t_served.socket);
    t_served = {};
}

ConnectionPool::ConnectionPool(ConnectionRegistry &registry)
    : m_registry(registry)
{ }

ConnectionPool::~ConnectionPool()
{
    shutdown();
}

void ConnectionPool::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_jobs.size() > m_idle && m_threads.size() < MAX_THREADS)
            m_threads.emplace_back([this] { work(); });
    }
    m_wake.notify_one();
}

void ConnectionPool::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Only the accepting thread enqueues, and it has stopped when it calls this.
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

void ConnectionPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        m_registry.run_connection(job);
    }
}

} // namespace fakeshop
