#pragma once

#include "http_headers.h"

#include <QString>

// "https://{clean_domain}/api/admin/v7/products/products/search" from the domain as typed.
QString endpoint_url(const QString &domain);

// accept, content-type and X-API-KEY, in that order; the key unchanged.
HttpHeaders request_headers(const QString &api_key);
