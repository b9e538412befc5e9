#pragma once

#include "attempt_failure.h"

#include <simdjson.h>

struct HttpAnswer;

// An answer passes when its status is not an error (400 to 599), its body, decoded in the
// charset its Content-Type names (UTF-8 when none), is JSON text, and that text is an object.
// The object lives in the parser, which sets it up for the document: until its next parse.
// One parser serves all the answers of a worker: its buffers, once touched, are reused rather
// than mapped and touched afresh for each page.
// The parser keeps its own copy of every text, so the answer is taken and its body released
// on return, before a caller goes on to convert what was read.
Outcome<simdjson::dom::object> judge_answer(HttpAnswer answer, simdjson::dom::parser &parser);
