#include "answer_reading.h"

#include "answer_judging.h"
#include "page_conversion.h"
#include "worker_session_state.h"

Outcome<CellValue> read_page_count(WorkerSession &session, const HttpAnswer &answer)
{
    const Outcome<simdjson::dom::object> object = judge_answer(answer, session.state().parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&object))
        return *problem;
    return page_count(std::get<simdjson::dom::object>(object));
}

Outcome<QList<ProductRow>> read_page(WorkerSession &session, const HttpAnswer &answer)
{
    const Outcome<simdjson::dom::object> object = judge_answer(answer, session.state().parser);
    if (const auto *problem = std::get_if<AttemptFailure>(&object))
        return *problem;
    return convert_page(std::get<simdjson::dom::object>(object));
}
