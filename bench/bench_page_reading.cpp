#include "answer_reading.h"
#include "https_post.h"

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

// A page as the shop serves it: 100 products, eight languages each, long descriptions of
// 2 to 10 KB, escapes and Polish letters in the texts.
QByteArray catalogue_page()
{
    QRandomGenerator random(42);
    const char *codes[] = { "pol", "eng", "dut", "fre", "ger", "ita", "por", "spa" };
    QByteArray page = R"({"resultsNumberPage": 40, "resultsNumber": 4000, "results": [)";
    for (int product = 0; product < PRODUCTS_PER_PAGE; ++product) {
        if (product)
            page += ", ";
        page += R"({"productId": )" + QByteArray::number(100000 + product)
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

void parse_and_convert_page(benchmark::State &state)
{
    const HttpAnswer answer { 200, "OK", "application/json; charset=utf-8", {}, catalogue_page() };
    // One parser for all the pages, as a worker reads them.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        const Outcome<QList<ProductRow>> rows = read_page(answer, parser);
        if (!std::holds_alternative<QList<ProductRow>>(rows)) {
            state.SkipWithError("the page did not convert");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * answer.body.size());
    state.counters["page_bytes"] = double(answer.body.size());
}

// The same page read by the probe: judging and parsing alone, for the share of the conversion.
void parse_page(benchmark::State &state)
{
    const HttpAnswer answer { 200, "OK", "application/json; charset=utf-8", {}, catalogue_page() };
    simdjson::dom::parser parser;
    for (auto _ : state) {
        const Outcome<CellValue> count = read_page_count(answer, parser);
        if (!std::holds_alternative<CellValue>(count)) {
            state.SkipWithError("the page did not parse");
            break;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * answer.body.size());
}

} // namespace

BENCHMARK(parse_and_convert_page)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_page)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
