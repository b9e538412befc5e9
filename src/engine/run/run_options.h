#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a run writes where: the window's runs take the defaults.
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
    // With resumed_pages: the page count the stopped run was given. The shop is asked again
    // first, and another count ends the run before any page is asked for.
    qint64 resumed_page_count = 0;
};
