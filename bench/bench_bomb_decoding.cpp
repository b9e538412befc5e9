// What one gzip bomb costs on one core until its answer passes the bound of one answer: a bare
// zlib inflate of the same bytes, the same with the decoded pieces appended to a body in memory
// touched before and in fresh memory, and a whole exchange through libcurl's decoding and the
// engine's write callback. Run by hand; prints one line per way and run, in CPU seconds of the
// thread that decodes.
#include "bench_options.h"
#include "curl_easy.h"
#include "endpoint.h"
#include "fake_shop.h"
#include "https_post.h"
#include "memory_allocator.h"
#include "page_memory.h"
#include "shop_process.h"
#include "trust_store.h"

#include <QCommandLineParser>

#include <zlib.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// As libcurl hands a decoded answer to its write callback.
constexpr qsizetype PIECE_BYTES = qsizetype(16) * 1024;
// Lets zlib read a gzip header.
constexpr int GZIP_WINDOW_BITS = 15 + 16;

struct Settings
{
    qint64 decoded_bytes = 0;
    int runs = 0;
};

Settings parse(int argc, char *argv[])
{
    QCommandLineParser parser;
    const QCommandLineOption decoded = add_number_option(
        parser, u"decoded-bytes"_s, u"What the bomb unpacks to."_s, 2'000'000'000);
    const QCommandLineOption runs = add_number_option(parser, u"runs"_s, u"Runs of each way."_s, 5);
    if (!parser.parse(arguments_of(argc, argv))) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        std::exit(2);
    }
    return { parser.value(decoded).toLongLong(), parser.value(runs).toInt() };
}

double thread_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long minor_faults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void report(const char *way, const std::function<qint64()> &decode)
{
    const long faults_before = minor_faults();
    const auto wall_before = std::chrono::steady_clock::now();
    const double cpu_before = thread_cpu_seconds();
    const qint64 decoded = decode();
    const double cpu = thread_cpu_seconds() - cpu_before;
    const double wall
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    std::printf("%-26s cpu_s=%.3f wall_s=%.3f decoded_mb_per_cpu_s=%.0f minor_faults=%ld\n", way,
                cpu, wall, double(decoded) / cpu / 1e6, minor_faults() - faults_before);
}

// Inflates until more than the bound came out; `take` is handed each piece.
qint64 inflate_past_bound(const QByteArray &gzip,
                          const std::function<void(const char *, qsizetype)> &take)
{
    z_stream stream {};
    inflateInit2(&stream, GZIP_WINDOW_BITS);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gzip.constData()));
    stream.avail_in = uInt(gzip.size());
    QByteArray piece(PIECE_BYTES, Qt::Uninitialized);
    qint64 decoded = 0;
    int status = Z_OK;
    while (status == Z_OK && decoded <= ANSWER_LIMIT_BYTES) {
        stream.next_out = reinterpret_cast<Bytef *>(piece.data());
        stream.avail_out = uInt(piece.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype got = piece.size() - qsizetype(stream.avail_out);
        decoded += got;
        take(piece.constData(), got);
    }
    inflateEnd(&stream);
    return decoded;
}

qint64 append_past_bound(const QByteArray &gzip, QByteArray &body)
{
    return inflate_past_bound(gzip, [&body](const char *data, qsizetype size) {
        if (body.size() + size <= ANSWER_LIMIT_BYTES)
            body.append(data, size);
    });
}

qint64 engine_exchange(const QString &domain, CurlEasy &easy)
{
    PageMemory memory(RUN_MEMORY_BUDGET_BYTES);
    const TrustStore trust;
    HttpsRequest request;
    request.url = endpoint_url(domain);
    request.headers = request_headers(u"bench-key"_s);
    request.body = R"({"params": {"returnProducts": "active", "resultsPage": 0}})";
    request.timeout = std::chrono::seconds(30);
    request.memory = &memory;
    request.trust = &trust;
    const OrFailure<HttpAnswer> outcome = https_post(easy, request);
    const auto *failure = std::get_if<AttemptFailure>(&outcome);
    // Figures of another path than the one measured would mislead.
    if (!failure || failure->memory_limit) {
        std::fprintf(stderr, "the bomb was not cut off at the bound: %s\n",
                     failure ? qPrintable(failure->description) : "read whole");
        std::exit(1);
    }
    return ANSWER_LIMIT_BYTES;
}

} // namespace

int main(int argc, char *argv[])
{
    const Settings settings = parse(argc, argv);
    const QByteArray gzip = fakeshop::gzip_bomb_reply(settings.decoded_bytes).body;
    // Forked before any thread exists: the shop's threads live in the child only.
    const std::optional<ShopProcess> shop
        = start_shop_process({ .page_count = 1 }, [&gzip, &settings](fakeshop::FakeShop &served) {
              fakeshop::Reply bomb;
              bomb.body = gzip;
              bomb.content_encoding = "gzip";
              served.script(0, QList<fakeshop::Reply>(settings.runs, bomb));
          });
    if (!shop)
        return 2;
    set_up_memory_allocator();
    const CurlGlobal curl;
    fakeshop::trust_only_the_test_authority();
    CurlEasy easy;
    std::printf("compressed_bytes=%lld bound_bytes=%lld\n", qlonglong(gzip.size()),
                qlonglong(ANSWER_LIMIT_BYTES));

    QByteArray touched;
    touched.reserve(ANSWER_LIMIT_BYTES);
    append_past_bound(gzip, touched);
    for (int run = 0; run < settings.runs; ++run) {
        report("bare inflate",
               [&] { return inflate_past_bound(gzip, [](const char *, qsizetype) {}); });
        report("appended, touched memory", [&] {
            touched.resize(0);
            return append_past_bound(gzip, touched);
        });
        report("appended, fresh memory", [&] {
            QByteArray fresh;
            fresh.reserve(ANSWER_LIMIT_BYTES);
            return append_past_bound(gzip, fresh);
        });
        report("engine exchange", [&] { return engine_exchange(shop->domain(), easy); });
    }
    stop_shop_process(*shop);
    return 0;
}
