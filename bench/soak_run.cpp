// A long run against the stand-in shop with random faults, the waits shortened by a fake clock,
// checked afterwards: every page exactly once, as its block of rows in the product file or its
// record in the error file; the rows as served; one end signal, the last one; descriptors and
// threads back to where they were; the peak RSS. The shop runs in a child process, so that the
// figures are the client's own. Run by hand (CONTRIBUTING.md, "Benchmarks"); exits non-zero
// when a check fails.
#include "bench_options.h"
#include "catalogue_generator.h"
#include "curl_easy.h"
#include "downloader_thread.h"
#include "export_files.h"
#include "fake_clock.h"
#include "fake_shop.h"
#include "https_post.h"
#include "memory_allocator.h"
#include "parser_pool.h"
#include "product_row.h"
#include "shop_process.h"
#include "strict_csv.h"
#include "temporary_working_dir.h"
#include "whole_answer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>

using namespace Qt::StringLiterals;

namespace {

struct Settings
{
    int pages = 2000;
    int workers = 200;
    int fault_percent = 3;
    // Pages in a thousand that fail every attempt, so that the error file has records.
    int hopeless_per_mille = 5;
    int products_per_page = 10;
    int description_bytes = 6000;
    // Also bounds each connection's set-up: at the run's start all workers open theirs at once,
    // and on a machine busy with builds a whole second went by before some of them were
    // connected (a real run allows 45 s). A planned silence costs this much, so it stays short.
    int page_timeout_ms = 3000;
    quint32 seed = 1;
};

// Read before the shop is forked, so without a QCoreApplication yet.
Settings parse(int argc, char *argv[])
{
    const QStringList arguments = arguments_of(argc, argv);
    QCommandLineParser parser;
    const Settings defaults;
    const auto option = [&parser](const QString &name, const QString &text, qint64 value) {
        return add_number_option(parser, name, text, value);
    };
    const auto pages = option(u"pages"_s, u"Pages in the catalogue."_s, defaults.pages);
    const auto workers = option(u"workers"_s, u"Workers of the run."_s, defaults.workers);
    const auto faults
        = option(u"fault-percent"_s, u"Chance that an attempt fails."_s, defaults.fault_percent);
    const auto hopeless = option(u"hopeless-per-mille"_s, u"Pages that fail every attempt."_s,
                                 defaults.hopeless_per_mille);
    const auto per_page
        = option(u"per-page"_s, u"Products per page."_s, defaults.products_per_page);
    const auto description = option(u"description-bytes"_s, u"Size of a long description."_s,
                                    defaults.description_bytes);
    const auto timeout = option(u"page-timeout-ms"_s, u"Silence that ends a page attempt."_s,
                                defaults.page_timeout_ms);
    const auto seed = option(u"seed"_s, u"Seed of the catalogue and the faults."_s, defaults.seed);
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s\n%s", qPrintable(parser.errorText()),
                     qPrintable(parser.helpText()));
        std::exit(2);
    }
    const auto number = [&parser](const QCommandLineOption &read) {
        return parser.value(read).toInt();
    };
    return { .pages = number(pages),
             .workers = number(workers),
             .fault_percent = number(faults),
             .hopeless_per_mille = number(hopeless),
             .products_per_page = number(per_page),
             .description_bytes = number(description),
             .page_timeout_ms = number(timeout),
             .seed = quint32(number(seed)) };
}

fakeshop::Catalogue catalogue_of(const Settings &settings)
{
    return { .page_count = settings.pages,
             .products_per_page = settings.products_per_page,
             .description_bytes = settings.description_bytes,
             .seed = settings.seed };
}

// ---- The faults, the same plan in the shop and in the checks --------------------------------

enum class Fault {
    TooManyRequests,
    ServerError,
    Reset,
    Silence,
    MalformedData,
    CompressedBomb,
    CrossHostRedirect,
    Count
};

// The soak run's bound of one decoded answer; a bomb unpacks to four times as much.
constexpr qint64 SOAK_ANSWER_LIMIT_BYTES = qint64(8) * 1024 * 1024;

fakeshop::Reply reply_for(Fault fault, quint16 port)
{
    // Compressing takes a while; every bomb is the same.
    static const fakeshop::Reply bomb = fakeshop::gzip_bomb_reply(4 * SOAK_ANSWER_LIMIT_BYTES);
    fakeshop::Reply reply;
    switch (fault) {
    case Fault::CompressedBomb:
        return bomb;
    case Fault::CrossHostRedirect:
        // Another host with a certificate the client trusts: the key must not follow.
        reply.status = 307;
        reply.body = "{}";
        reply.location = "https://localhost:" + QByteArray::number(port)
            + "/api/admin/v7/products/products/search";
        break;
    case Fault::TooManyRequests:
        reply.status = 429;
        reply.body = R"({"error": "Too Many Requests"})";
        break;
    case Fault::ServerError:
        reply.status = 500;
        reply.body = "Internal Server Error";
        reply.content_type = "text/plain";
        break;
    case Fault::Reset:
        reply.mode = fakeshop::Reply::Mode::Reset;
        break;
    case Fault::Silence:
        reply.mode = fakeshop::Reply::Mode::Silent;
        break;
    case Fault::MalformedData:
    case Fault::Count:
        // A language entry without "langId": the whole page is refused.
        reply.body = R"({"results": [{"productId": 1, "productDescriptionsLangData": [{}]}]})";
        break;
    }
    return reply;
}

struct FaultPlan
{
    // The faults each page meets, attempt by attempt, before its catalogue answer.
    std::vector<std::vector<Fault>> pages;
    std::array<int, int(Fault::Count)> by_kind {};
    int attempts_failing = 0;
    int warnings_expected = 0;
    std::set<int> hopeless;
};

FaultPlan plan_faults(const Settings &settings, int max_retries)
{
    std::mt19937 random(settings.seed);
    FaultPlan plan;
    plan.pages.resize(size_t(settings.pages));
    // Page 0 stays clean: the probe asks for it first, and three faults there end the run.
    for (int page = 1; page < settings.pages; ++page) {
        const bool hopeless = int(random() % 1000) < settings.hopeless_per_mille;
        std::vector<Fault> &faults = plan.pages[size_t(page)];
        while (int(faults.size()) < max_retries
               && (hopeless || int(random() % 100) < settings.fault_percent))
            faults.push_back(Fault(random() % unsigned(Fault::Count)));
        for (Fault fault : faults)
            ++plan.by_kind[size_t(fault)];
        plan.attempts_failing += int(faults.size());
        plan.warnings_expected += std::min(int(faults.size()), max_retries - 1);
        if (hopeless)
            plan.hopeless.insert(page);
    }
    return plan;
}

// ---- The shop, in a child process ---------------------------------------------------------

// Scripts each page's planned faults in the shop, in the child that serves it.
PrepareShop script_faults(const FaultPlan &plan)
{
    return [&plan](fakeshop::FakeShop &shop) {
        for (size_t page = 0; page < plan.pages.size(); ++page) {
            QList<fakeshop::Reply> replies;
            for (Fault fault : plan.pages[page])
                replies.append(reply_for(fault, shop.port()));
            if (!replies.isEmpty())
                shop.script(int(page), replies);
        }
    };
}

// ---- What the process holds ----------------------------------------------------------------

qsizetype entries_in(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

struct Holdings
{
    qsizetype descriptors = entries_in(u"/proc/self/fd"_s);
    qsizetype threads = entries_in(u"/proc/self/task"_s);
};

// QThread::wait() returns once the thread has run its last code of Qt's, a moment before the
// system thread is gone; so the threads get a second to leave before they count as left over.
Holdings settled_holdings(const Holdings &before, qint64 *settle_ms)
{
    QElapsedTimer waited;
    waited.start();
    Holdings now;
    while (now.threads > before.threads && waited.elapsed() < 1000) {
        QThread::usleep(500);
        now = Holdings();
    }
    *settle_ms = waited.elapsed();
    return now;
}

long peak_rss_kib()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---- The run -------------------------------------------------------------------------------

struct RunRecord
{
    int log_lines = 0;
    int warnings = 0;
    int finished = 0;
    int errors = 0;
    int after_end = 0;
    QString error_text;
};

RunRecord run_download(const ShopProcess &shop, const Settings &settings, Clock &clock)
{
    const RunEnvironment environment {
        .clock = &clock,
        .probe_timeout = std::chrono::milliseconds(15'000),
        .page_timeout = std::chrono::milliseconds(settings.page_timeout_ms),
        .answer_limit_bytes = SOAK_ANSWER_LIMIT_BYTES,
    };
    DownloaderThread thread(u"127.0.0.1:%1"_s.arg(shop.port), u"soak-key"_s, settings.workers,
                            environment);
    RunRecord record;
    QObject receiver;
    const auto line = [&record](int &counter) {
        return [&record, &counter](const QString &) {
            ++counter;
            if (record.finished + record.errors > 0)
                ++record.after_end;
        };
    };
    QObject::connect(&thread, &DownloaderThread::log_signal, &receiver, line(record.log_lines));
    QObject::connect(&thread, &DownloaderThread::warning_signal, &receiver, line(record.warnings));
    QObject::connect(&thread, &DownloaderThread::finished_signal, &receiver, [&record] {
        ++record.finished;
        QCoreApplication::exit(0);
    });
    QObject::connect(&thread, &DownloaderThread::error_signal, &receiver,
                     [&record](const QString &text) {
                         ++record.errors;
                         record.error_text = text;
                         QCoreApplication::exit(0);
                     });
    thread.start();
    QCoreApplication::exec();
    thread.wait();
    // Anything posted after the end signal would show up here.
    QCoreApplication::processEvents();
    return record;
}

// ---- The checks ----------------------------------------------------------------------------

int failed_checks = 0;

void check(bool ok, const QString &what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    if (!ok)
        ++failed_checks;
}

// The page's records as the catalogue serves them, read by the client's own conversion.
QList<QList<QByteArray>> served_records(const fakeshop::Catalogue &catalogue, int page)
{
    const QByteArray body
        = fakeshop::catalogue_answer(catalogue, page, QByteArray::number(catalogue.page_count),
                                     fakeshop::catalogue_results(catalogue, page));
    static ParserPool parsers(1);
    const OrFailure<PageRecords> read = read_whole_page(answer_of(body), parsers);
    return read_strict_csv(std::get<PageRecords>(read).csv.bytes()).records;
}

// The catalogue numbers products 10000 + 7 * index + a gap below 7.
int page_of_product(const QByteArray &id, const fakeshop::Catalogue &catalogue)
{
    return int((id.toLongLong() - 10000) / 7 / catalogue.products_per_page);
}

struct FileCheck
{
    std::set<int> pages;
    qint64 records = 0;
    qint64 bytes = 0;
};

FileCheck check_product_file(const fakeshop::Catalogue &catalogue)
{
    FileCheck result;
    QFile file(CSV_FILENAME);
    check(file.open(QIODevice::ReadOnly), u"product file opens"_s);
    result.bytes = file.size();
    const uchar *mapped = file.map(0, file.size());
    StrictCsvReader reader(QByteArrayView(mapped, file.size()));
    const auto header = reader.next_record();
    QList<QByteArray> columns;
    for (const QString &name : product_column_names())
        columns.append(name.toUtf8());
    check(header == columns, u"product file header"_s);

    int page = -1;
    QList<QList<QByteArray>> expected;
    qsizetype at = 0;
    bool blocks_whole = true;
    bool rows_equal = true;
    bool each_once = true;
    while (const auto record = reader.next_record()) {
        ++result.records;
        if (at == expected.size()) {
            page = page_of_product(record->value(0), catalogue);
            each_once = result.pages.insert(page).second && each_once;
            expected = served_records(catalogue, page);
            at = 0;
        } else {
            blocks_whole = page_of_product(record->value(0), catalogue) == page && blocks_whole;
        }
        rows_equal = at < expected.size() && *record == expected[at] && rows_equal;
        ++at;
    }
    check(reader.error().isEmpty(),
          u"product file in the dialect to its end %1"_s.arg(reader.error()));
    check(at == expected.size(), u"last page's block whole"_s);
    check(blocks_whole, u"every page's rows stand together, each block whole"_s);
    check(each_once, u"no page's block appears twice"_s);
    check(rows_equal, u"every row equals the served data"_s);
    return result;
}

FileCheck check_error_file()
{
    FileCheck result;
    QFile file(ERROR_CSV_FILENAME);
    check(file.open(QIODevice::ReadOnly), u"error file opens"_s);
    const QByteArray bytes = file.readAll();
    result.bytes = bytes.size();
    StrictCsvReader reader(bytes);
    check(reader.next_record() == QList<QByteArray> { "Numer Strony", "Czas", "Błąd" },
          u"error file header"_s);
    const QRegularExpression time(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$"_s);
    bool each_once = true;
    bool well_formed = true;
    while (const auto record = reader.next_record()) {
        ++result.records;
        each_once = result.pages.insert(record->value(0).toInt()).second && each_once;
        well_formed = record->size() == 3
            && time.match(QString::fromUtf8(record->value(1))).hasMatch()
            && record->value(2).contains("PORAŻKA") && well_formed;
    }
    check(reader.error().isEmpty(),
          u"error file in the dialect to its end %1"_s.arg(reader.error()));
    check(each_once, u"no page has two error records"_s);
    check(well_formed, u"every error record: page, time, failure line"_s);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // As the program does, before any thread starts.
    set_up_memory_allocator();
    const Settings settings = parse(argc, argv);
    const int max_retries = 15;
    const FaultPlan plan = plan_faults(settings, max_retries);
    const std::optional<ShopProcess> started
        = start_shop_process(catalogue_of(settings), script_faults(plan));
    if (!started)
        std::abort();
    const ShopProcess &shop = *started;

    fakeshop::trust_only_the_test_authority();
    const CurlGlobal curl;
    QCoreApplication application(argc, argv);
    const TemporaryWorkingDir work_dir;

    std::printf("pages %d, workers %d, products per page %d, long descriptions ~%d B, "
                "page timeout %d ms\n",
                settings.pages, settings.workers, settings.products_per_page,
                settings.description_bytes, settings.page_timeout_ms);
    std::printf("faults planned: %d failing attempts (429: %d, 500: %d, reset: %d, silence: %d, "
                "malformed: %d, compressed bomb: %d, redirect to another host: %d), pages failing "
                "every attempt: %zu\n",
                plan.attempts_failing, plan.by_kind[0], plan.by_kind[1], plan.by_kind[2],
                plan.by_kind[3], plan.by_kind[4], plan.by_kind[5], plan.by_kind[6],
                plan.hopeless.size());

    const Holdings before;
    const long rss_before = peak_rss_kib();
    FakeClock clock;
    QElapsedTimer elapsed;
    elapsed.start();
    const RunRecord run = run_download(shop, settings, clock);
    const qint64 run_ms = elapsed.elapsed();
    qint64 settle_ms = 0;
    const Holdings after = settled_holdings(before, &settle_ms);
    const long rss_peak = peak_rss_kib();
    stop_shop_process(shop);

    std::printf("run: %.1f s, %d log lines, %d warnings (%d planned), %lld waits on the clock\n",
                double(run_ms) / 1000, run.log_lines, run.warnings, plan.warnings_expected,
                qlonglong(clock.sleeps().size()));
    std::printf("descriptors %lld -> %lld, threads %lld -> %lld (after %lld ms), peak RSS %ld KiB "
                "(%ld before the run)\n",
                qlonglong(before.descriptors), qlonglong(after.descriptors),
                qlonglong(before.threads), qlonglong(after.threads), qlonglong(settle_ms), rss_peak,
                rss_before);

    check(run.finished == 1 && run.errors == 0,
          u"exactly one end signal, finished_signal (%1 finished, %2 errors %3)"_s.arg(run.finished)
              .arg(run.errors)
              .arg(run.error_text));
    check(run.after_end == 0, u"no line after the end signal"_s);
    check(run.log_lines == settings.pages + 2, u"one log line per page and the run's two"_s);
    check(after.descriptors == before.descriptors, u"descriptors back to where they started"_s);
    check(after.threads == before.threads, u"threads back to where they started"_s);

    const fakeshop::Catalogue catalogue = catalogue_of(settings);
    const FileCheck products = check_product_file(catalogue);
    const FileCheck errors = check_error_file();
    std::printf("product file: %lld records, %lld bytes, %zu pages; error file: %lld records\n",
                qlonglong(products.records), qlonglong(products.bytes), products.pages.size(),
                qlonglong(errors.records));
    bool disjoint = true;
    for (int page : errors.pages)
        disjoint = !products.pages.contains(page) && disjoint;
    check(disjoint, u"no page both in the product file and in the error file"_s);
    check(products.pages.size() + errors.pages.size() == size_t(settings.pages)
              && (products.pages.empty()
                  || (*products.pages.begin() >= 0 && *products.pages.rbegin() < settings.pages))
              && (errors.pages.empty() || *errors.pages.rbegin() < settings.pages),
          u"every page exactly once, rows or error record"_s);
    check(errors.pages == plan.hopeless, u"the error file lists exactly the hopeless pages"_s);
    check(run.warnings == plan.warnings_expected,
          u"one warning per failed attempt but a hopeless page's last"_s);
    std::printf("%s\n", failed_checks == 0 ? "soak run passed" : "soak run FAILED");
    return failed_checks == 0 ? 0 : 1;
}
