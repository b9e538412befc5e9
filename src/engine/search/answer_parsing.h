#pragma once

#include "answer_judging.h"
#include "answer_values.h"
#include "parser_pool.h"

#include <simdjson.h>

// A judged answer, parsed: its root object and its values, valid while its parser is held,
// and the text's buffer, free once parsed (the parser keeps its own copy of every text) and
// still holding what reading costs: the records are written into it.
struct ParsedAnswer
{
    ParserPool::Lease parser;
    simdjson::dom::object root;
    AnswerValues values;
    PageBuffer buffer;
    qint64 records_room = 0;
};

// The text must be JSON, and its value an object. A text refused only for numbers past 64 bits
// is read again with them quoted; the room for that copy is waited for with no parser held,
// as any answer waits, so that every parser comes back.
OrFailure<ParsedAnswer> parse_answer(ReadableAnswer answer, ParserPool &parsers);
