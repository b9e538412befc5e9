/*
 * Decides whether a redirect may carry the shop's key, testing the scheme before host and port;
 * the first failed test supplies the Polish refusal text.
 */
#include "redirect_policy.h"

#include "inert_text.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int HTTPS_PORT = 443;

bool same_shop_host(const QString &shop, const QString &target)
{
    const QString www = u"www."_s;
    return target == shop || target == www + shop || www + target == shop;
}

} // namespace

std::optional<QString> refused_redirect(const QUrl &shop, const QUrl &target)
{
    if (target.scheme() != u"https")
        return u"dozwolone jest tylko przekierowanie na https, a nie na %1"_s.arg(
            inert_text(target.toString()));
    // An absent port counts as 443, so writing :443 out changes nothing.
    if (!same_shop_host(shop.host(), target.host())
        || shop.port(HTTPS_PORT) != target.port(HTTPS_PORT))
        return u"cel %1 to inny serwer niż sklep, więc klucza API tam nie wysłano"_s.arg(
            inert_text(target.adjusted(QUrl::RemoveUserInfo).authority()));
    return std::nullopt;
}
