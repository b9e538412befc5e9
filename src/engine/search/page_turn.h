#pragma once

#include <chrono>

// What a page fetch does when the shop refuses it for load: a 429, or a 503 that says when to
// come again (Retry-After).
enum class LoadRefusal {
    // A failed attempt like any other, followed by the fixed wait: the window's runs.
    FailedAttempt,
    // A failed attempt, followed by the wait the shop asked for (bounded), else the fixed one:
    // the page was the only request in flight, so the shop refused even one.
    FailedAttemptHonouringRetryAfter,
    // Ends the fetch at once with PageEnd::RefusedForLoad, for the page pool to ask fewer
    // requests at once and try the page again.
    HandBack,
};

// One turn of a page at the shop, as the page pool gives it: a page handed back for load gets
// another turn, which goes on counting its attempts.
struct PageTurn
{
    int failed_attempts = 0;
    LoadRefusal load_refusal = LoadRefusal::FailedAttempt;
};

// A shop's Retry-After is honoured within these bounds: below a second it would let a client
// hammer, and beyond ten minutes a stuck header would stall the run.
constexpr std::chrono::seconds SHORTEST_RETRY_AFTER { 1 };
constexpr std::chrono::seconds LONGEST_RETRY_AFTER { 600 };
