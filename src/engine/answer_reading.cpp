/*
 * Both readers first have the answer judged, pass a failure on with its status and description,
 * and otherwise read their result from the parsed object.
 */
#include "answer_reading.h"

#include "answer_judging.h"
#include "https_post.h"
#include "page_conversion.h"

Outcome<CellValue> read_page_count(HttpAnswer answer, simdjson::dom::parser &parser)
{
    const Outcome<simdjson::dom::object> object = judge_answer(std::move(answer), parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&object))
        return *problem;
    return page_count(std::get<simdjson::dom::object>(object));
}

Outcome<QList<ProductRow>> read_page(HttpAnswer answer, simdjson::dom::parser &parser)
{
    const Outcome<simdjson::dom::object> object = judge_answer(std::move(answer), parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&object))
        return *problem;
    // The object still lives in the parser, so the rows are made here, before the worker's next
    // parse replaces it.
    return convert_page(std::get<simdjson::dom::object>(object));
}
