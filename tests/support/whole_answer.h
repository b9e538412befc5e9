#pragma once

#include "answer_conversion.h"
#include "https_post.h"

// An answer read as a worker reads it: judged and paid for, then read with a parser of the pool.
template<typename T>
OrFailure<T> read_whole_answer(HttpAnswer answer, ParserPool &parsers,
                               OrFailure<T> (*read)(ReadableAnswer, ParserPool &))
{
    OrFailure<ReadableAnswer> readable = readable_answer(std::move(answer));
    if (const auto *problem = std::get_if<AttemptFailure>(&readable))
        return *problem;
    return read(std::get<ReadableAnswer>(std::move(readable)), parsers);
}

inline OrFailure<PageRecords> read_whole_page(HttpAnswer answer, ParserPool &parsers)
{
    return read_whole_answer(std::move(answer), parsers, read_page_records);
}

inline OrFailure<CellValue> read_whole_page_count(HttpAnswer answer, ParserPool &parsers)
{
    return read_whole_answer(std::move(answer), parsers, read_results_number_page);
}

// A 200 answer whose body is `json`, paid from no run's memory.
inline HttpAnswer answer_of(const QByteArray &json)
{
    HttpAnswer answer;
    answer.status = 200;
    answer.body.bytes() = json;
    return answer;
}
