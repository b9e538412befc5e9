// The stand-in shop as a program of its own: serves its catalogue on 127.0.0.1 until it gets
// SIGTERM or SIGINT or its standard input closes. Prints "READY <port>" once it listens.
#include "fake_shop.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

struct Options
{
    quint16 port = 0;
    fakeshop::Catalogue catalogue;
    std::chrono::milliseconds latency { 0 };
};

Options parse(const QCoreApplication &application)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in shop server on 127.0.0.1."));
    parser.addHelpOption();
    const fakeshop::Catalogue defaults;
    const auto option = [&parser](const char *name, const char *text, int value) {
        QCommandLineOption added(QString::fromLatin1(name), QString::fromLatin1(text),
                                 QStringLiteral("n"), QString::number(value));
        parser.addOption(added);
        return added;
    };
    const auto port = option("port", "Port to listen on; 0 picks a free one.", 0);
    const auto pages = option("pages", "Number of result pages.", defaults.page_count);
    const auto per_page = option("per-page", "Products per page.", defaults.products_per_page);
    const auto description
        = option("description-bytes", "Size of each long description.", defaults.description_bytes);
    const auto latency = option("latency-ms", "Delay before every answer.", 0);
    const auto seed = option("seed", "Seed of the catalogue.", int(defaults.seed));
    parser.process(application);

    const auto number = [&parser](const QCommandLineOption &read, int most = INT_MAX) {
        bool ok = false;
        const int value = parser.value(read).toInt(&ok);
        if (!ok || value < 0 || value > most) {
            std::fprintf(stderr, "--%s: not a number from 0 to %d\n",
                         qPrintable(read.names().first()), most);
            std::exit(2);
        }
        return value;
    };
    Options options;
    options.port = quint16(number(port, 65535));
    options.catalogue
        = { number(pages), number(per_page), number(description), quint32(number(seed)) };
    options.latency = std::chrono::milliseconds(number(latency));
    return options;
}

// Blocks until SIGTERM or SIGINT arrives or standard input reaches its end.
void wait_for_the_end(int signal_events)
{
    pollfd watched[] = { { signal_events, POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
    char discarded[256];
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents != 0)
            return;
        if (watched[1].revents != 0 && ::read(STDIN_FILENO, discarded, sizeof(discarded)) <= 0)
            return;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const Options options = parse(application);

    // Blocked before the server's threads start, so only the signal descriptor sees them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    const int signal_events = signalfd(-1, &ending, SFD_CLOEXEC);

    fakeshop::FakeShop shop(options.catalogue, fakeshop::Certificate::Trusted, options.port);
    shop.set_latency(options.latency);
    std::printf("READY %u\n", unsigned(shop.port()));
    std::fflush(stdout);

    wait_for_the_end(signal_events);
    ::close(signal_events);
    return 0;
}
