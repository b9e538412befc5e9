#pragma once

#include "attempt_failure.h"
#include "cell_value.h"
#include "memory_budget.h"

#include <QByteArray>

struct HttpAnswer;
namespace simdjson::dom {
class parser;
}

// Reading one answer of the product search, for the probe or for a page.
//
// Both first judge it: a status from 400 to 599 fails; the body, decoded in the charset its
// Content-Type names (UTF-8 when none), must be JSON text, and that text an object. The body
// is parsed where it lies with the asking worker's parser, which is reused across its answers
// (buffers once touched are cheaper than new ones) and let go when one answer made it large.
// The body is released as soon as it is parsed. Every step is paid from the run's memory
// budget, which the answer's share names; past it the attempt fails.

// The page-count probe: "resultsNumberPage" as received, whatever its kind; 0 when absent.
Outcome<CellValue> read_results_number_page(HttpAnswer answer, simdjson::dom::parser &parser);

// A page's products as finished records of the product file, in the answer's order.
struct PageRecords
{
    QByteArray csv;
    qsizetype product_count = 0;
    // What the records hold of the run's memory budget until they are written.
    MemoryShare share;
};

// One record per element of "results". Malformed product data fails the whole page: no page
// is ever given in part.
Outcome<PageRecords> read_page_records(HttpAnswer answer, simdjson::dom::parser &parser);
