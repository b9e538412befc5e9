#pragma once

#include "attempt_failure.h"

#include <simdjson.h>

struct HttpAnswer;

// An answer passes when its status is not an error (400 to 599), its body, decoded in the
// charset its Content-Type names (UTF-8 when none), is JSON text, and that text is an object.
// The object lives in the parser, which sets it up for the document: until its next parse.
Outcome<simdjson::dom::object> judge_answer(const HttpAnswer &answer,
                                            simdjson::dom::parser &parser);
