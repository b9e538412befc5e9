#pragma once

#include "attempt_failure.h"
#include "cell_value.h"
#include "product_row.h"

#include <simdjson.h>

// One row per product of "results", in the answer's order. Malformed product data fails the
// whole page: no page is ever returned in part.
Outcome<QList<ProductRow>> convert_page(const simdjson::dom::object &answer);

// "resultsNumberPage" as received, whatever its kind; 0 when absent.
CellValue page_count(const simdjson::dom::object &answer);
