#pragma once

#include "attempt_failure.h"
#include "cell_value.h"
#include "product_row.h"

struct HttpAnswer;

// Judges one answer and reads what the probe needs from it: "resultsNumberPage" as received,
// 0 when absent.
Outcome<CellValue> read_page_count(const HttpAnswer &answer);

// Judges one answer and converts its products into rows.
Outcome<QList<ProductRow>> read_page(const HttpAnswer &answer);
