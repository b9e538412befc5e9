#pragma once

#include <QList>

// What a run carries on from: nothing, a stopped run whose remaining pages it fetches, or an
// ended run whose failed pages it asks for again.
struct Continuation
{
    enum class Kind {
        // Every page, after the probe; both files started anew.
        Fresh,
        // A stopped run's remaining pages, after a probe that must find the stopped run's page
        // count (a changed shop would mix two catalogues); records appended to both files,
        // which must exist and end with whole records.
        Resume,
        // An ended run's failed pages, after a probe that must find its page count as well;
        // rows appended to the product file, which must exist with its header, and the error
        // file written anew with the pages that fail again.
        Retry,
    };

    Kind kind = Kind::Fresh;
    // Resume and Retry: the pages to fetch.
    QList<qint64> pages {};
    // Resume and Retry: the page count the continued run was given.
    qint64 page_count = 0;
};
