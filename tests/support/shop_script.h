#pragma once

#include "fake_shop.h"

#include <QByteArray>
#include <QList>

// What the tests set the stand-in shop to serve.

// `pages` pages of three products each: small enough to read in a failure message.
inline fakeshop::Catalogue catalogue_of(int pages, quint32 seed = 1)
{
    fakeshop::Catalogue catalogue;
    catalogue.page_count = pages;
    catalogue.products_per_page = 3;
    catalogue.seed = seed;
    return catalogue;
}

// `count` answers of `status`, each with `body`: a page failing that many attempts.
inline QList<fakeshop::Reply> failing_replies(int count, int status, const QByteArray &body = {})
{
    fakeshop::Reply failure;
    failure.status = status;
    failure.body = body;
    return QList<fakeshop::Reply>(count, failure);
}

// The page's first answer waits until the test lets it go; a stop cuts the run's wait for it
// short. So the run cannot end before what the test does to it part way has landed, however
// slow the machine.
inline void hold_page(fakeshop::FakeShop &shop, int page)
{
    fakeshop::Reply held;
    held.mode = fakeshop::Reply::Mode::Held;
    shop.script(page, { held });
}
