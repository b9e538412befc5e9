#pragma once

#include "attempt_failure.h"
#include "page_memory.h"

struct HttpAnswer;

// An answer the client could not use: never a status the server gave.
inline AttemptFailure answer_failure(const QString &description)
{
    return { std::nullopt, description };
}

// No fault of the server's: the run's memory had no room for the answer.
inline AttemptFailure memory_failure(const QString &reason)
{
    using namespace Qt::StringLiterals;
    return { std::nullopt, u"limit pamięci: %1"_s.arg(reason), true };
}

// The first judging of an answer, for the probe or for a page, before a parser is taken: a
// status from 400 to 599 fails; the body, decoded in the charset its Content-Type names (UTF-8
// when none), must be text, and what reading it costs is paid from the run's memory that the
// body's buffer names, waiting for room while there is none (answer_parsing.h goes on).
struct ReadableAnswer
{
    // The JSON text, as UTF-8, holding what reading it costs.
    PageBuffer text;
    // What the page's records take at most.
    qint64 records_room = 0;
};

OrFailure<ReadableAnswer> readable_answer(HttpAnswer answer);
