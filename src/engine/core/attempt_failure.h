#pragma once

#include <QString>

#include <optional>
#include <variant>

// Why one attempt of a request failed, in words for the log.
struct AttemptFailure
{
    // Set only when the server answered with an error status (400 to 599).
    std::optional<int> status;
    QString description;
    // The run's memory had no room for the answer: no fault of the server's.
    bool memory_limit = false;
};

// The statuses by which a shop refuses the API key itself, not the request.
inline bool is_key_refusal(std::optional<int> status)
{
    return status == 401 || status == 403;
}

// What a step of an attempt yields: its value, or why the attempt failed.
template<typename T> using OrFailure = std::variant<T, AttemptFailure>;
