#pragma once

#include "attempt_failure.h"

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
