/*
 * Forks a child that runs the shop and talks to it over two pipes, in lines of text. The child
 * first sends its port and page size, then blocks until the parent writes to or closes the command
 * pipe, and last sends its connection count. A successful start must be paired with one stop,
 * which closes the parent's pipe ends and reaps the child.
 */
#include "shop_process.h"

#include <QByteArray>
#include <QList>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Reads byte by byte so that nothing after the newline is consumed. End of pipe or an error also
// ends the line, so callers must check what they got.
QByteArray read_line(int fd)
{
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.append(c);
    return line;
}

bool write_line(int fd, const QByteArray &line)
{
    const QByteArray bytes = line + '\n';
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

[[noreturn]] void serve(const fakeshop::Catalogue &catalogue, const PrepareShop &prepare,
                        int command_pipe, int report_pipe)
{
    {
        // The inner block destroys the shop before _Exit, which runs no destructors.
        fakeshop::FakeShop shop(catalogue);
        if (prepare)
            prepare(shop);
        if (!write_line(report_pipe,
                        QByteArray::number(shop.port()) + ' '
                            + QByteArray::number(shop.catalogue_body(0).size())))
            std::_Exit(2);
        char command = 0;
        // A byte or the end of the pipe: either way the parent is done.
        [[maybe_unused]] const ssize_t asked = ::read(command_pipe, &command, 1);
        if (!write_line(report_pipe, QByteArray::number(shop.connections_accepted())))
            std::_Exit(2);
    }
    // Not exit(): the parent's atexit handlers and static objects are not the child's to end.
    std::_Exit(0);
}

} // namespace

QString ShopProcess::domain() const
{
    return u"127.0.0.1:%1"_s.arg(port);
}

std::optional<ShopProcess> start_shop_process(const fakeshop::Catalogue &catalogue,
                                              const PrepareShop &prepare)
{
    int to_child[2];
    int to_parent[2];
    if (::pipe(to_child) != 0)
        return std::nullopt;
    if (::pipe(to_parent) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(to_child[1]);
        ::close(to_parent[0]);
        serve(catalogue, prepare, to_child[0], to_parent[1]);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    ShopProcess shop { .pid = pid,
                       .port = 0,
                       .first_page_bytes = 0,
                       .command_pipe = to_child[1],
                       .report_pipe = to_parent[0] };
    // Blocks until the child's first line, such as "40123 5120", or its end. The parent has closed
    // its copy of the write end, otherwise a dead child would leave this read waiting forever.
    const QList<QByteArray> hello
        = pid < 0 ? QList<QByteArray>() : read_line(to_parent[0]).split(' ');
    bool port_read = false;
    bool size_read = false;
    // An empty line splits into one empty part, so a child that died early fails here.
    if (hello.size() == 2) {
        shop.port = hello[0].toUShort(&port_read);
        shop.first_page_bytes = hello[1].toLongLong(&size_read);
    }
    // The command pipe closes before waitpid, so a child still waiting for a command sees its end
    // and can exit.
    if (!port_read || !size_read) {
        ::close(shop.command_pipe);
        ::close(shop.report_pipe);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return shop;
}

int stop_shop_process(const ShopProcess &shop)
{
    // A child that is gone already still closes its end of the report; its count is then missing.
    [[maybe_unused]] const ssize_t asked = ::write(shop.command_pipe, "c", 1);
    ::close(shop.command_pipe);
    bool read = false;
    const int connections = read_line(shop.report_pipe).toInt(&read);
    ::close(shop.report_pipe);
    ::waitpid(shop.pid, nullptr, 0);
    // A missing or non-numeric report gives -1, distinct from a true count of 0.
    return read ? connections : -1;
}
