#pragma once

#include "fake_shop.h"

#include <QByteArray>

namespace fakeshop {

// The "results" array of one page as JSON text, the same bytes for the same catalogue and page.
// A page outside the catalogue has no products.
QByteArray catalogue_results(const Catalogue &catalogue, int page);

// The whole answer for `page` around its `results`; an empty `results_number_page` leaves that
// member out.
QByteArray catalogue_answer(const Catalogue &catalogue, int page,
                            const QByteArray &results_number_page, const QByteArray &results);

} // namespace fakeshop
