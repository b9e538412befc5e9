/*
 * Reads one line from a terminal byte by byte while echo is off. Each byte is waited for in poll()
 * together with the interrupt descriptor, so the wait ends as soon as either has something, and
 * the echo comes back when the guard object goes out of scope on either return.
 */
#include "hidden_prompt.h"

#include "terminal_echo.h"
#include "write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The next byte typed, or nullopt when the input ended or the interrupt came first.
std::optional<char> next_byte(int input_fd, int interrupt_fd)
{
    for (;;) {
        pollfd watched[] = { { input_fd, POLLIN, 0 }, { interrupt_fd, POLLIN, 0 } };
        if (::poll(watched, interrupt_fd < 0 ? 1 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // Checked before the input, so the interrupt wins when both are ready.
        if (interrupt_fd >= 0 && watched[1].revents != 0)
            return std::nullopt;
        char byte = 0;
        const ssize_t n = ::read(input_fd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return std::nullopt;
        return byte;
    }
}

} // namespace

std::optional<QString> ask_without_echo(int input_fd, int prompt_fd, const QString &question,
                                        int interrupt_fd)
{
    const TerminalEchoOff echo_off(input_fd);
    write_all(prompt_fd, question.toUtf8());
    QByteArray line;
    std::optional<char> byte;
    while ((byte = next_byte(input_fd, interrupt_fd)) && *byte != '\n')
        line += *byte;
    // The Enter the user pressed was not echoed either.
    write_all(prompt_fd, "\n");
    // Input that ends after "abc" without Enter gives nullopt, not "abc"; Enter alone gives an
    // empty string.
    if (!byte)
        return std::nullopt;
    return QString::fromUtf8(line);
}
