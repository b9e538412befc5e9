// One whole download against the stand-in shop on loopback, with a set latency per request.
// The shop runs in a child process, so that CPU time and peak RSS measured here are the
// client's own. Run by hand; prints one line of figures.
#include "bench_options.h"
#include "curl_easy.h"
#include "downloader_thread.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "memory_allocator.h"
#include "shop_process.h"
#include "temporary_working_dir.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Settings
{
    int pages = 400;
    int workers = 20;
    int page_size = 10;
    int description_bytes = 200;
    int latency_ms = 100;
    // Above 0: the probe and the first page of each worker first meet a gzip answer that
    // unpacks to this many bytes; waits between attempts are skipped then.
    qint64 bomb_bytes = 0;
    // Above 0: every page answers with this many products that have nothing but braces, the
    // smallest a product can be, so that what a run holds per product shows.
    int empty_products = 0;
    // With empty_products: each product holds a seven-digit "productId", the smallest product
    // a shop sends.
    bool with_ids = false;
    // Empty: the test authority alone. A bundle of the system's certificates plus the test
    // authority prices the trust a user's run loads.
    QString trust_file;
    // As the console program paces its requests, rather than as the window does.
    bool adaptive = false;
};

Settings parse(int argc, char *argv[])
{
    const QStringList arguments = arguments_of(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption pages(u"pages"_s, u"Pages in the catalogue (P)."_s, u"P"_s, u"400"_s);
    const QCommandLineOption workers(u"workers"_s, u"Workers of the run (N)."_s, u"N"_s, u"20"_s);
    const QCommandLineOption page_size(u"page-size"_s, u"Products per page."_s, u"S"_s, u"10"_s);
    const QCommandLineOption description(u"description-bytes"_s,
                                         u"Approximate long description size."_s, u"B"_s, u"200"_s);
    const QCommandLineOption latency(u"latency-ms"_s, u"Latency per request."_s, u"MS"_s, u"100"_s);
    const QCommandLineOption bomb(u"bomb-bytes"_s,
                                  u"Decoded size of a compressed answer met first by the probe "
                                  "and by each worker's first page."_s,
                                  u"B"_s, u"0"_s);
    const QCommandLineOption empty(u"empty-products"_s,
                                   u"Products of every page, each an empty object, in place of "
                                   "the catalogue's."_s,
                                   u"N"_s, u"0"_s);
    const QCommandLineOption ids(u"with-ids"_s,
                                 u"The products of --empty-products each hold a productId."_s);
    const QCommandLineOption trust(u"trust"_s,
                                   u"Certificates the client trusts, the test authority among "
                                   "them, in place of that authority alone."_s,
                                   u"FILE"_s);
    const QCommandLineOption adaptive(
        u"adaptive"_s, u"Requests paced to the shop, as the console program does."_s);
    parser.addOptions(
        { pages, workers, page_size, description, latency, bomb, empty, ids, trust, adaptive });
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        std::exit(2);
    }
    return { .pages = parser.value(pages).toInt(),
             .workers = parser.value(workers).toInt(),
             .page_size = parser.value(page_size).toInt(),
             .description_bytes = parser.value(description).toInt(),
             .latency_ms = parser.value(latency).toInt(),
             .bomb_bytes = parser.value(bomb).toLongLong(),
             .empty_products = parser.value(empty).toInt(),
             .with_ids = parser.isSet(ids),
             .trust_file = parser.value(trust),
             .adaptive = parser.isSet(adaptive) };
}

// The probe and each worker's first page meet the bomb first: page 0 answers the probe's first
// attempt with it, the second with the catalogue, and page 0's own first attempt with it again.
void script_bombs(const Settings &settings, fakeshop::FakeShop &shop)
{
    if (settings.bomb_bytes <= 0)
        return;
    const fakeshop::Reply bomb = fakeshop::gzip_bomb_reply(settings.bomb_bytes);
    fakeshop::Reply probe;
    probe.body = shop.catalogue_body(0);
    shop.script(0, { bomb, probe, bomb });
    for (int page = 1; page < std::min(settings.workers, settings.pages); ++page)
        shop.script(page, { bomb });
}

// Whether the attempt a warning tells of met a bomb (script_bombs): the first of a worker's
// first page.
bool meets_a_bomb(const Settings &settings, const QString &warning)
{
    static const QRegularExpression page_and_attempt(uR"(\[STRONA (\d+)\].*\(Próba (\d+)/)"_s);
    const QRegularExpressionMatch match = page_and_attempt.match(warning);
    return settings.bomb_bytes > 0 && match.hasMatch()
        && match.captured(1).toInt() < std::min(settings.workers, settings.pages)
        && match.captured(2).toInt() == 1;
}

QByteArray empty_products_page(const Settings &settings)
{
    QByteArray products;
    products.reserve(qsizetype(settings.with_ids ? 22 : 3) * settings.empty_products);
    for (int i = 0; i < settings.empty_products; ++i) {
        products += i ? ",{" : "{";
        if (settings.with_ids)
            products += "\"productId\":" + QByteArray::number(1'000'000 + i % 9'000'000);
        products += '}';
    }
    return "{\"resultsNumberPage\": " + QByteArray::number(settings.pages) + ", \"results\": ["
        + products + "]}";
}

// Page 0 answers the probe and then its own request.
void script_empty_products(const Settings &settings, fakeshop::FakeShop &shop)
{
    if (settings.empty_products <= 0)
        return;
    fakeshop::Reply page;
    page.body = empty_products_page(settings);
    shop.script(0, { page, page });
    for (int number = 1; number < settings.pages; ++number)
        shop.script(number, { page });
}

double cpu_seconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    // Forked before any thread exists: the shop's threads live in the child only.
    const Settings settings = parse(argc, argv);
    const std::optional<ShopProcess> shop
        = start_shop_process({ .page_count = settings.pages,
                               .products_per_page = settings.page_size,
                               .description_bytes = settings.description_bytes,
                               .seed = 1 },
                             [&settings](fakeshop::FakeShop &served) {
                                 served.set_latency(std::chrono::milliseconds(settings.latency_ms));
                                 script_bombs(settings, served);
                                 script_empty_products(settings, served);
                             });
    if (!shop)
        return 2;

    set_up_memory_allocator();
    const CurlGlobal curl;
    fakeshop::trust_only_the_test_authority();
    if (!settings.trust_file.isEmpty())
        qputenv("SSL_CERT_FILE", settings.trust_file.toLocal8Bit());
    QCoreApplication app(argc, argv);
    const QString domain = shop->domain();

    const TemporaryWorkingDir work_dir;
    rusage before {};
    getrusage(RUSAGE_SELF, &before);

    std::atomic<int> page_lines { 0 };
    std::atomic<int> warnings { 0 };
    // Attempts given up on the run's memory below the bound of one answer, so that the others
    // could go on: of bombs, and of honest answers, which ought to wait for room instead.
    std::atomic<int> bombs_failed_on_memory { 0 };
    std::atomic<int> honest_attempts_failed_on_memory { 0 };
    // A bombed first attempt is asked for as the pages begin and answered a latency later, so the
    // time from then to its warning bounds from above how long the attempt took once its answer
    // began to arrive (an honest page's first attempt may begin later); the probe's is bounded
    // by the time its page count was known.
    std::chrono::steady_clock::time_point pages_begun;
    // The first page written: until then the download thread has nothing to write, so a late one
    // is time the whole run loses.
    std::optional<std::chrono::steady_clock::time_point> first_page_written;
    double latest_first_attempt_end_s = 0;
    std::mutex first_attempt_ends;
    std::atomic<bool> finished { false };
    QString error;
    // Taken on the download thread as the run ends: the probe and all the writing.
    rusage download_thread {};
    const auto take_download_thread_usage = [&] {
        getrusage(RUSAGE_THREAD, &download_thread);
    };
    const auto start = std::chrono::steady_clock::now();
    {
        FakeClock clock;
        RunEnvironment environment;
        if (settings.bomb_bytes > 0)
            environment.clock = &clock;
        RunOptions options;
        if (settings.adaptive)
            options.load_policy = LoadPolicy::AdaptiveConcurrency;
        DownloaderThread thread(domain, u"bench-key"_s, settings.workers, environment, options);
        QObject::connect(
            &thread, &DownloaderThread::log_signal, &thread,
            [&](const QString &line) {
                if (line.contains(u"[STRONA "_s) && page_lines++ == 0)
                    first_page_written = std::chrono::steady_clock::now();
                if (line.startsWith(u"Znaleziono"_s))
                    pages_begun = std::chrono::steady_clock::now();
            },
            Qt::DirectConnection);
        QObject::connect(
            &thread, &DownloaderThread::warning_signal, &thread,
            [&](const QString &line) {
                if (warnings++ == 0)
                    std::fprintf(stderr, "first warning: %s\n", qPrintable(line));
                if (line.contains(u"LIMIT PAMIĘCI"_s))
                    ++(meets_a_bomb(settings, line) ? bombs_failed_on_memory
                                                    : honest_attempts_failed_on_memory);
                if (meets_a_bomb(settings, line)) {
                    const double ended = std::chrono::duration<double>(
                                             std::chrono::steady_clock::now() - pages_begun)
                                             .count();
                    const std::lock_guard lock(first_attempt_ends);
                    latest_first_attempt_end_s = std::max(latest_first_attempt_end_s, ended);
                }
            },
            Qt::DirectConnection);
        QObject::connect(
            &thread, &DownloaderThread::finished_signal, &thread,
            [&] {
                take_download_thread_usage();
                finished = true;
            },
            Qt::DirectConnection);
        QObject::connect(
            &thread, &DownloaderThread::error_signal, &thread,
            [&](const QString &text) {
                take_download_thread_usage();
                error = text;
            },
            Qt::DirectConnection);
        thread.start();
        thread.wait();
    }
    const double wall
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);

    const int connections = stop_shop_process(*shop);
    rusage server {};
    getrusage(RUSAGE_CHILDREN, &server);

    const double latency = settings.latency_ms / 1000.0;
    const int rounds = (settings.pages + settings.workers - 1) / settings.workers;
    const double ideal = latency * (1 + rounds);
    const double cpu = cpu_seconds(after) - cpu_seconds(before);
    const qint64 page_bytes = settings.empty_products > 0 ? empty_products_page(settings).size()
                                                          : shop->first_page_bytes;
    std::printf("pages=%d workers=%d page_size=%d page_json_bytes=%lld latency_ms=%d "
                "bomb_bytes=%lld empty_products=%d\n",
                settings.pages, settings.workers, settings.page_size, qlonglong(page_bytes),
                settings.latency_ms, settings.bomb_bytes, settings.empty_products);
    std::printf("result=%s page_lines=%d warnings=%d\n",
                finished ? "finished" : qPrintable(u"error: "_s + error), page_lines.load(),
                warnings.load());
    std::printf("wall_s=%.3f ideal_s=%.3f ratio=%.3f first_page_written_after_s=%.3f\n", wall,
                ideal, wall / ideal,
                first_page_written
                    ? std::chrono::duration<double>(*first_page_written - pages_begun).count()
                    : -1.0);
    std::printf("client_cpu_s=%.3f cpu_ms_per_page=%.2f (download thread %.2f, workers %.2f)\n",
                cpu, 1000.0 * cpu / settings.pages,
                1000.0 * cpu_seconds(download_thread) / settings.pages,
                1000.0 * (cpu - cpu_seconds(download_thread)) / settings.pages);
    std::printf("minor_faults_per_page=%.0f\n",
                double(after.ru_minflt - before.ru_minflt) / settings.pages);
    std::printf("peak_rss_mb=%.1f tls_connections=%d server_cpu_s=%.3f\n",
                double(after.ru_maxrss) / 1024.0, connections, cpu_seconds(server));
    if (settings.bomb_bytes > 0)
        std::printf("probe_s=%.3f latest_first_attempt_failed_after_answer_s<=%.3f "
                    "bombs_failed_on_memory=%d honest_attempts_failed_on_memory=%d\n",
                    std::chrono::duration<double>(pages_begun - start).count() - latency,
                    latest_first_attempt_end_s - latency, bombs_failed_on_memory.load(),
                    honest_attempts_failed_on_memory.load());
    return finished ? 0 : 1;
}
