#include "endpoint.h"

using namespace Qt::StringLiterals;

namespace {

// Every "https://" anywhere in the text goes, then every "http://". Each is one left-to-right
// pass over the text as it was before that pass, so an occurrence that only forms where a
// removal joined two pieces stays ("hthttps://tps://x" keeps "https://x"). Only the lower-case
// spelling counts.
QString without_scheme_prefixes(QString domain)
{
    domain.remove(u"https://"_s, Qt::CaseSensitive);
    domain.remove(u"http://"_s, Qt::CaseSensitive);
    return domain;
}

QString without_outer_slashes(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u'/')
        ++first;
    while (last > first && text.at(last - 1) == u'/')
        --last;
    return text.sliced(first, last - first);
}

} // namespace

QString endpoint_url(const QString &domain)
{
    const QString clean_domain = without_outer_slashes(without_scheme_prefixes(domain));
    return u"https://%1/api/admin/v7/products/products/search"_s.arg(clean_domain);
}

HttpHeaders request_headers(const QString &api_key)
{
    return {
        { u"accept"_s, u"application/json"_s },
        { u"content-type"_s, u"application/json"_s },
        { u"X-API-KEY"_s, api_key },
    };
}
