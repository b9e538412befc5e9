#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a run writes where: the window's runs take the defaults.
struct RunOptions
{
    // Folder of both files; empty: the working directory.
    QString output_dir;
    // Set: only these pages are fetched, without a probe. Their rows are appended to the product
    // file, which must exist with its header; the error file is written anew with the pages
    // that fail again.
    std::optional<QList<qint64>> retry_pages;
};
