#include "answer_conversion.h"
#include "https_post.h"
#include "parser_pool.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <simdjson.h>

namespace {

constexpr int PRODUCTS_PER_PAGE = 100;

QByteArray description(QRandomGenerator &random, int min_bytes, int max_bytes)
{
    static const QByteArray words[]
        = { "Trwały", "kubek", "z",       "porcelany", "\\\"premium\\\"",
            "żółty",  "na",    "prezent", "\\n",       "dishwasher-safe" };
    const int target = int(random.bounded(min_bytes, max_bytes + 1));
    QByteArray text;
    while (text.size() < target)
        text += words[random.bounded(int(std::size(words)))] + ' ';
    return text;
}

enum class Ids { Ordinary, PastSixtyFourBits };

// A page as the shop serves it: 100 products, eight languages each, long descriptions of
// 2 to 10 KB, escapes and Polish letters in the texts. Identifiers past 64 bits make the page
// one that is read a second time, with those numbers quoted.
QByteArray catalogue_page(Ids ids = Ids::Ordinary)
{
    const QByteArray id_prefix = ids == Ids::Ordinary ? "" : "12345678901234567890123";
    QRandomGenerator random(42);
    const char *codes[] = { "pol", "eng", "dut", "fre", "ger", "ita", "por", "spa" };
    QByteArray page = R"({"resultsNumberPage": 40, "resultsNumber": 4000, "results": [)";
    for (int product = 0; product < PRODUCTS_PER_PAGE; ++product) {
        if (product)
            page += ", ";
        page += R"({"productId": )" + id_prefix + QByteArray::number(100000 + product)
            + R"(, "productDisplayedCode": "K-)" + QByteArray::number(product)
            + R"(", "productPrice": 19.99, "productDescriptionsLangData": [)";
        for (size_t lang = 0; lang < std::size(codes); ++lang) {
            if (lang)
                page += ", ";
            page += R"({"langId": ")" + QByteArray(codes[lang]) + R"(", "productName": ")"
                + description(random, 20, 60) + R"(", "productDescription": ")"
                + description(random, 100, 400) + R"(", "productLongDescription": ")"
                + description(random, 2048, 10240) + R"("})";
        }
        page += "]}";
    }
    return page + "]}";
}

// As the exchange hands an answer over: a body of its own, with room for the parser's padding
// after it (one shared with the benchmark's copy would be copied again for that room), made
// outside the measured time, as the exchange writes it while it arrives.
HttpAnswer page_answer(benchmark::State &state, const QByteArray &body)
{
    state.PauseTiming();
    HttpAnswer answer;
    answer.status = 200;
    answer.reason_phrase = "OK";
    answer.content_type = "application/json; charset=utf-8";
    QByteArray own;
    own.reserve(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    own.append(body);
    answer.body.bytes() = std::move(own);
    state.ResumeTiming();
    return answer;
}

// Judged and then read, as a worker reads an answer.
template<typename T>
OrFailure<T> read_answer(benchmark::State &state, const QByteArray &body, ParserPool &parsers,
                         OrFailure<T> (*read)(ReadableAnswer, ParserPool &))
{
    OrFailure<ReadableAnswer> readable = readable_answer(page_answer(state, body));
    if (const auto *problem = std::get_if<AttemptFailure>(&readable))
        return *problem;
    return read(std::get<ReadableAnswer>(std::move(readable)), parsers);
}

// From the answer to the page's finished records, as a worker does it.
void read_into_records(benchmark::State &state, const QByteArray &body)
{
    // One parser for all the pages, as a worker reads them.
    ParserPool parsers(1);
    for (auto _ : state) {
        const OrFailure<PageRecords> records = read_answer(state, body, parsers, read_page_records);
        if (!std::holds_alternative<PageRecords>(records)) {
            state.SkipWithError("the page did not convert");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["page_bytes"] = double(body.size());
}

void read_page_into_records(benchmark::State &state)
{
    read_into_records(state, catalogue_page());
}

void read_page_with_ids_past_64_bits(benchmark::State &state)
{
    read_into_records(state, catalogue_page(Ids::PastSixtyFourBits));
}

// The same page read by the probe: judging and parsing alone, for the share of the conversion.
void parse_page(benchmark::State &state)
{
    const QByteArray body = catalogue_page();
    ParserPool parsers(1);
    for (auto _ : state) {
        const OrFailure<CellValue> count
            = read_answer(state, body, parsers, read_results_number_page);
        if (!std::holds_alternative<CellValue>(count)) {
            state.SkipWithError("the page did not parse");
            break;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

} // namespace

BENCHMARK(read_page_into_records)->Unit(benchmark::kMillisecond);
BENCHMARK(read_page_with_ids_past_64_bits)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_page)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
