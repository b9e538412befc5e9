// The stand-in shop as a program of its own: serves its catalogue on 127.0.0.1 until it gets
// SIGTERM or SIGINT or its standard input closes. Prints "READY <port>" once it listens, then
// "KEY <key>" when it accepts one API key alone, and at its end "REFUSED <n> MOST_AT_ONCE <m>":
// the requests its --limit refused, and the most requests it held at once.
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

using namespace Qt::StringLiterals;

namespace {

const QByteArray DEMO_KEY = "demo";

struct Options
{
    quint16 port = 0;
    fakeshop::Catalogue catalogue;
    std::chrono::milliseconds latency { 0 };
    std::chrono::milliseconds jitter { 0 };
    // Below 0: every page answers from the catalogue.
    int throttled_page = -1;
    int throttled_answers = 0;
    fakeshop::ConcurrencyLimit limit;
    // Empty: any key is taken.
    QByteArray accepted_key;
};

// What --demo starts from: some 3000 products on 30 pages, a few of them lacking languages,
// answers that take 0.7 to 2 seconds, as a busy shop's do, and one key, so that a wrong one
// shows the program's answer to it. Options given as well still win.
Options demo_defaults()
{
    Options demo;
    demo.catalogue = { .page_count = 30,
                       .products_per_page = 100,
                       .description_bytes = 800,
                       .seed = 2026,
                       .complete_percent = 98 };
    demo.latency = std::chrono::milliseconds(700);
    demo.jitter = std::chrono::milliseconds(1300);
    demo.accepted_key = DEMO_KEY;
    return demo;
}

// Searches the raw argument list, because the answer is needed before the parser exists: it
// decides the default values the options are registered with.
bool demo_asked_for(const QStringList &arguments)
{
    return arguments.contains(u"--demo"_s);
}

Options parse(const QCoreApplication &application)
{
    const Options defaults = demo_asked_for(application.arguments()) ? demo_defaults() : Options {};
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Stand-in shop server on 127.0.0.1."_s);
    parser.addHelpOption();
    parser.addOption({ u"demo"_s,
                       u"Serve the demo shop: 30 pages of 100 products, some lacking languages, "
                       u"answers after 0.7 to 2 s, the API key \"%1\" alone (any other is "
                       u"answered 401)."_s.arg(QString::fromLatin1(DEMO_KEY)) });
    const auto option = [&parser](const char *name, const char *text, int value) {
        QCommandLineOption added(QString::fromLatin1(name), QString::fromLatin1(text), u"n"_s,
                                 QString::number(value));
        parser.addOption(added);
        return added;
    };
    const fakeshop::Catalogue &catalogue = defaults.catalogue;
    const auto port = option("port", "Port to listen on; 0 picks a free one.", 0);
    const auto pages = option("pages", "Number of result pages.", catalogue.page_count);
    const auto per_page = option("per-page", "Products per page.", catalogue.products_per_page);
    const auto description = option("description-bytes", "Size of each long description.",
                                    catalogue.description_bytes);
    const auto seed = option("seed", "Seed of the catalogue.", int(catalogue.seed));
    const auto complete
        = option("complete-percent", "Share of products with every language; the rest lack some.",
                 catalogue.complete_percent);
    const auto latency
        = option("latency-ms", "Delay before every answer.", int(defaults.latency.count()));
    const auto jitter = option("jitter-ms", "Random extra delay, up to this, before every answer.",
                               int(defaults.jitter.count()));
    const QCommandLineOption throttled_page(
        u"throttle-page"_s, u"Page whose first requests are refused with 429; none unless given."_s,
        u"n"_s);
    parser.addOption(throttled_page);
    const auto throttled_answers
        = option("throttle-count", "How many requests for that page are refused.", 2);
    const QCommandLineOption limit(
        u"limit"_s,
        u"Refuse with 429, at once, a request arriving while this many are being answered; "
        u"a list such as 10,4,20 changes the limit every --limit-every requests. None unless "
        u"given."_s,
        u"k[,k...]"_s);
    parser.addOption(limit);
    const auto limit_every = option(
        "limit-every", "Requests, refused ones included, under each limit of the list.", 0);
    const QCommandLineOption retry_after(
        u"retry-after"_s, u"Send Retry-After with each refusal of --limit; none unless given."_s,
        u"s"_s);
    parser.addOption(retry_after);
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
    options.accepted_key = defaults.accepted_key;
    options.port = quint16(number(port, 65535));
    options.catalogue = { .page_count = number(pages),
                          .products_per_page = number(per_page),
                          .description_bytes = number(description),
                          .seed = quint32(number(seed)),
                          .complete_percent = number(complete, 100) };
    options.latency = std::chrono::milliseconds(number(latency));
    options.jitter = std::chrono::milliseconds(number(jitter));
    if (parser.isSet(limit)) {
        for (const QString &each : parser.value(limit).split(u',')) {
            bool ok = false;
            const int value = each.toInt(&ok);
            if (!ok || value < 0) {
                std::fprintf(stderr, "--limit: not a list of numbers from 0 up\n");
                std::exit(2);
            }
            options.limit.limits.append(value);
        }
        options.limit.every = number(limit_every);
    }
    if (parser.isSet(retry_after))
        options.limit.retry_after_seconds = number(retry_after);
    if (parser.isSet(throttled_page)) {
        options.throttled_page = number(throttled_page);
        options.throttled_answers = number(throttled_answers);
    }
    return options;
}

// What a shop's rate limit answers: the client is to wait and come again.
QList<fakeshop::Reply> refusals(const Options &options)
{
    // One copy per request to be refused; after the last one the page answers from its catalogue.
    // The latency is set in the reply itself because set_latency() covers only answers without a
    // script, so refusals come without jitter.
    fakeshop::Reply refusal;
    refusal.status = 429;
    refusal.body = R"({"errors":{"faultCode":429,"faultString":"Too many requests"}})";
    refusal.delay = options.latency;
    return QList<fakeshop::Reply>(options.throttled_answers, refusal);
}

// Blocks until SIGTERM or SIGINT arrives or standard input reaches its end.
void wait_for_the_end(int signal_events)
{
    // The timeout of -1 below means no limit: the process sleeps until one of the two descriptors
    // has something to report.
    pollfd watched[] = { { signal_events, POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
    char discarded[256];
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The signal is not read from its descriptor: its arrival is all that matters, as the
        // process is about to end.
        if (watched[0].revents != 0)
            return;
        // Any event counts, since a closed pipe may report a hang-up without POLLIN. Input that
        // does arrive is read and dropped; left unread, it would make poll() return at once each
        // time. A read of 0 bytes is the end of input.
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
    shop.set_latency(options.latency, options.jitter);
    if (options.throttled_page >= 0)
        shop.script(options.throttled_page, refusals(options));
    shop.set_concurrency_limit(options.limit);
    shop.accept_only_key(options.accepted_key);
    std::printf("READY %u\n", unsigned(shop.port()));
    if (!options.accepted_key.isEmpty())
        std::printf("KEY %s\n", options.accepted_key.constData());
    std::fflush(stdout);

    wait_for_the_end(signal_events);
    ::close(signal_events);
    // For a benchmark that measures a client it cannot ask.
    std::printf("REFUSED %d MOST_AT_ONCE %d\n", shop.load_refusals(), shop.most_requests_at_once());
    std::fflush(stdout);
    return 0;
}
