// Whatever a server sends under status 200 (any Content-Type, any charset, any bytes), the
// client must judge it and either give the page's rows or say why not, and the rows must go
// into the product file whole.
#include "answer_reading.h"
#include "csv_writer.h"
#include "fuzz_check.h"
#include "https_post.h"
#include "strict_csv.h"

#include <QBuffer>

#include <simdjson.h>

#include <cstddef>
#include <cstdint>

namespace {

// The first line of the input is the Content-Type header, the rest the body.
HttpAnswer answer_from(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype line_end = input.indexOf('\n');
    HttpAnswer answer;
    answer.status = 200;
    answer.reason_phrase = "OK";
    answer.url = QStringLiteral("https://127.0.0.1/api/admin/v7/products/products/search");
    answer.content_type = line_end < 0 ? QByteArray() : input.first(line_end);
    answer.body = line_end < 0 ? input : input.sliced(line_end + 1);
    return answer;
}

void check_rows_reach_the_file_whole(const QList<ProductRow> &rows)
{
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    CsvWriter writer(&file);
    for (const ProductRow &row : rows)
        FUZZ_CHECK(writer.write_record(row));

    const StrictCsv read = read_strict_csv(file.data());
    FUZZ_CHECK(read.error.isEmpty());
    FUZZ_CHECK(read.records.size() == rows.size());
    for (const QList<QByteArray> &record : read.records)
        FUZZ_CHECK(record.size() == PRODUCT_COLUMN_COUNT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HttpAnswer answer = answer_from(data, size);

    // One parser for every input, as a worker keeps one for all its answers: what an answer
    // leaves in it must not change how the next is read.
    static simdjson::dom::parser parser;
    const Outcome<QList<ProductRow>> page = read_page(answer, parser);
    const Outcome<CellValue> page_count = read_page_count(answer, parser);

    if (const auto *failure = std::get_if<AttemptFailure>(&page)) {
        FUZZ_CHECK(!failure->description.isEmpty());
        FUZZ_CHECK(!failure->status.has_value());
    } else {
        check_rows_reach_the_file_whole(std::get<QList<ProductRow>>(page));
    }
    // The probe judges the answer the same way; only the conversion of products is the page's.
    if (const auto *failure = std::get_if<AttemptFailure>(&page_count)) {
        FUZZ_CHECK(std::holds_alternative<AttemptFailure>(page));
        FUZZ_CHECK(std::get<AttemptFailure>(page).description == failure->description);
    }
    return 0;
}
