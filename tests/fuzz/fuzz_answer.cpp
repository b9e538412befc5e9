// Whatever a server sends under status 200 (any Content-Type, any charset, any bytes), the
// client must judge it and either give the page's records or say why not, and the records must
// be whole records of the product file, one per product.
#include "fuzz_check.h"
#include "https_post.h"
#include "parser_pool.h"
#include "product_row.h"
#include "strict_csv.h"
#include "whole_answer.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// The first line of the input is the Content-Type header, the rest the body.
HttpAnswer answer_from(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype line_end = input.indexOf('\n');
    HttpAnswer answer;
    answer.status = 200;
    answer.reason_phrase = "OK";
    answer.url = u"https://127.0.0.1/api/admin/v7/products/products/search"_s;
    answer.content_type = line_end < 0 ? QByteArray() : input.first(line_end);
    answer.body.bytes() = line_end < 0 ? input : input.sliced(line_end + 1);
    return answer;
}

void check_records_are_whole(const PageRecords &page)
{
    const StrictCsv read = read_strict_csv(page.csv.bytes());
    FUZZ_CHECK(read.error.isEmpty());
    FUZZ_CHECK(read.records.size() == page.product_count);
    for (const QList<QByteArray> &record : read.records)
        FUZZ_CHECK(record.size() == PRODUCT_COLUMN_COUNT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HttpAnswer answer = answer_from(data, size);

    // One parser for every input, as a worker keeps one for all its answers: what an answer
    // leaves in it must not change how the next is read.
    static ParserPool parsers(1);
    const OrFailure<PageRecords> page = read_whole_page(std::move(answer), parsers);
    answer = answer_from(data, size);
    const OrFailure<CellValue> page_count = read_whole_page_count(std::move(answer), parsers);

    if (const auto *failure = std::get_if<AttemptFailure>(&page)) {
        FUZZ_CHECK(!failure->description.isEmpty());
        FUZZ_CHECK(!failure->status.has_value());
    } else {
        check_records_are_whole(std::get<PageRecords>(page));
    }
    // The probe judges the answer the same way; only the conversion of products is the page's.
    if (const auto *failure = std::get_if<AttemptFailure>(&page_count)) {
        FUZZ_CHECK(std::holds_alternative<AttemptFailure>(page));
        FUZZ_CHECK(std::get<AttemptFailure>(page).description == failure->description);
    }
    return 0;
}
