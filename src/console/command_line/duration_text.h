#pragma once

#include <QString>

#include <chrono>
#include <optional>

// A duration as an admin writes it on a command line: "90" (seconds), "90s", "45m", "2h",
// "1d", or several of them together ("1h30m"). Nullopt for anything else and for zero.
std::optional<std::chrono::seconds> parse_duration(const QString &text);
