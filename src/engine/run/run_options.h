#pragma once

#include <QList>
#include <QString>

#include <optional>

// How the page pool meets a shop that refuses requests for load (429, or 503 with Retry-After).
enum class LoadPolicy {
    // Every refusal is a failed attempt, followed by the fixed wait, with all workers asking:
    // the window's runs.
    FixedWaits,
    // Fewer requests at once after a refusal, one more step by step while answers come, up to
    // the workers; a refused page asks again when there is room, and only a refusal of the one
    // request in flight counts as a failed attempt.
    AdaptiveConcurrency,
};

// What a run writes where, and how it paces its requests: the window's runs take the defaults.
struct RunOptions
{
    // Folder of both files; empty: the working directory.
    QString output_dir;
    // The names the two files are written under in that folder; empty: their own names. A
    // front end that keeps the last export until the new one is whole writes under others.
    QString product_file_name;
    QString error_file_name;
    // Set: only these pages are fetched, without a probe. Their rows are appended to the product
    // file, which must exist with its header; the error file is written anew with the pages
    // that fail again.
    std::optional<QList<qint64>> retry_pages;
    // Set: a stopped run continued. Only these pages are fetched, without a probe, and their
    // records are appended to both files, which must exist and end with whole records.
    std::optional<QList<qint64>> resumed_pages;
    LoadPolicy load_policy = LoadPolicy::FixedWaits;
};
