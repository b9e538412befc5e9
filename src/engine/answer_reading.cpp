#include "answer_reading.h"

#include "answer_judging.h"
#include "page_conversion.h"

// A parser per answer rather than one per worker: simdjson sizes its buffers to the largest
// document it has read, some 14 times its size in address space, and 200 workers would keep
// all that between pages. A fresh parser costs about 0.3 ms more on a 5 MB page.

Outcome<CellValue> read_page_count(const HttpAnswer &answer)
{
    simdjson::dom::parser parser;
    const Outcome<simdjson::dom::object> object = judge_answer(answer, parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&object))
        return *problem;
    return page_count(std::get<simdjson::dom::object>(object));
}

Outcome<QList<ProductRow>> read_page(const HttpAnswer &answer)
{
    simdjson::dom::parser parser;
    const Outcome<simdjson::dom::object> object = judge_answer(answer, parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&object))
        return *problem;
    return convert_page(std::get<simdjson::dom::object>(object));
}
