#pragma once

#include "attempt_failure.h"
#include "cell_value.h"
#include "page_memory.h"

#include <QByteArray>

struct HttpAnswer;
namespace simdjson::dom {
class parser;
}

// Reading one answer of the product search, for the probe or for a page.
//
// Both first judge it, without a parser: a status from 400 to 599 fails; the body, decoded in
// the charset its Content-Type names (UTF-8 when none), must be JSON text, and what reading it
// costs is paid from the run's memory that the body's buffer names, waiting for room while
// there is none. Then, with a parser, which is reused across answers (buffers once touched are
// cheaper than new ones), the text must be an object; it is parsed where it lies, and its
// buffer takes the page's records. A worker holding a parser never waits for room.

// An answer judged and paid for, ready for a parser.
struct ReadableAnswer
{
    // The JSON text, as UTF-8, holding what reading it costs.
    PageBuffer text;
    // What the page's records take at most.
    qint64 records_room = 0;
};
Outcome<ReadableAnswer> readable_answer(HttpAnswer answer);

// The page-count probe: "resultsNumberPage" as received, whatever its kind; 0 when absent.
Outcome<CellValue> read_results_number_page(ReadableAnswer answer, simdjson::dom::parser &parser);
Outcome<CellValue> read_results_number_page(HttpAnswer answer, simdjson::dom::parser &parser);

// A page's products as finished records of the product file, in the answer's order, in a buffer
// that holds their part of the run's memory until they are written. It still holds what reading
// cost: that part is the caller's to give back once the parser has let go of its memory.
struct PageRecords
{
    PageBuffer csv;
    qsizetype product_count = 0;
};

// One record per element of "results". Malformed product data fails the whole page: no page
// is ever given in part.
Outcome<PageRecords> read_page_records(ReadableAnswer answer, simdjson::dom::parser &parser);
Outcome<PageRecords> read_page_records(HttpAnswer answer, simdjson::dom::parser &parser);
