#pragma once

#include "page_memory.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// How one page fetch ended.
enum class PageEnd {
    Fetched, // its records are in processed_rows
    Failed, // every attempt failed; log_msg says why the last one did
    Interrupted, // the run was stopped first: neither fetched nor failed
    // The shop refused it for load before any attempt was spent on it; the page pool asks
    // again when the shop has room.
    RefusedForLoad,
    // The fetch ended with a failure of its own instead of a result; log_msg names it.
    Crashed,
};

struct PageResult
{
    PageEnd end = PageEnd::Failed;
    // The page's products as finished records of the product file, in the answer's order,
    // holding their part of the run's memory until written; empty unless fetched.
    PageBuffer processed_rows {};
    QString log_msg {};
    // Records in processed_rows; a record may span lines, so they cannot be counted there.
    qsizetype product_count = 0;
    // RefusedForLoad: how long the shop asked to be left alone, already bounded, and the
    // attempts that had failed before, which the page's next turn goes on counting from.
    std::optional<std::chrono::seconds> retry_after {};
    int failed_attempts = 0;

    bool success() const { return end == PageEnd::Fetched; }
};
