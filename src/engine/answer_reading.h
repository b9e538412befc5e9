#pragma once

#include "attempt_failure.h"
#include "cell_value.h"
#include "product_row.h"

struct HttpAnswer;
namespace simdjson::dom {
class parser;
}

// Judges one answer with the asking worker's parser and reads what the probe needs from it:
// "resultsNumberPage" as received, 0 when absent.
Outcome<CellValue> read_page_count(HttpAnswer answer, simdjson::dom::parser &parser);

// Judges one answer with the asking worker's parser and converts its products into rows.
Outcome<QList<ProductRow>> read_page(HttpAnswer answer, simdjson::dom::parser &parser);
