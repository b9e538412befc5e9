#pragma once

#include "answer_judging.h"
#include "cell_value.h"

class ParserPool;

// Reading a judged answer with a parser of the run's pool, borrowed for the reading alone.

// The page-count probe: "resultsNumberPage" as received, whatever its kind; 0 when absent.
OrFailure<CellValue> read_results_number_page(ReadableAnswer answer, ParserPool &parsers);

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
OrFailure<PageRecords> read_page_records(ReadableAnswer answer, ParserPool &parsers);
