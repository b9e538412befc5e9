/*
 * Takes up connections on a loopback port and leaves them open without an answer. The constructor
 * binds the socket and then starts one thread, which accepts in a loop and keeps each descriptor.
 * The destructor wakes that thread through an eventfd, waits for it and closes everything.
 */
#include "fake_shop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace fakeshop {

struct SilentListener::Impl
{
    int listener = -1;
    int wake = -1;
    quint16 port = 0;
    std::thread thread;
    // Only the serving thread touches this while it runs; the destructor reads it after join(), so
    // it needs no lock.
    std::vector<int> accepted;
    // Atomic because callers read it while the serving thread counts.
    std::atomic<int> accepted_count = 0;

    void listen()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The address asks for port 0, so the system picks a free one; getsockname() then writes
        // the chosen port back into `address`.
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(listener, 64) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("silent listener: cannot listen on 127.0.0.1");
        port = ntohs(address.sin_port);
        wake = ::eventfd(0, EFD_CLOEXEC);
    }

    // Accepts and holds every connection, reading and writing nothing, until woken.
    void serve()
    {
        pollfd watched[] = { { listener, POLLIN, 0 }, { wake, POLLIN, 0 } };
        for (;;) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Checked before the listener, so that waiting connections cannot delay the end.
            if ((watched[1].revents & POLLIN) != 0)
                return;
            if ((watched[0].revents & POLLIN) == 0)
                continue;
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                accepted.push_back(connection);
                ++accepted_count;
            }
        }
    }
};

SilentListener::SilentListener()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->listen();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->serve(); });
}

SilentListener::~SilentListener()
{
    // The order matters: the write ends the poll(), join() waits until serve() has returned, and
    // only then are the descriptors it used closed.
    const eventfd_t one = 1;
    ::eventfd_write(m_impl->wake, one);
    m_impl->thread.join();
    for (int connection : m_impl->accepted)
        ::close(connection);
    ::close(m_impl->wake);
    ::close(m_impl->listener);
}

QString SilentListener::domain() const
{
    return u"127.0.0.1:%1"_s.arg(m_impl->port);
}

int SilentListener::connections_accepted() const
{
    return m_impl->accepted_count;
}

} // namespace fakeshop
