#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Whether a redirect from the shop's address may be followed with the shop's key: only to
// https on the same host and port, or to that host with a leading "www." added or removed,
// since shops move between the two. Otherwise why not, naming the target.
std::optional<QString> refused_redirect(const QUrl &shop, const QUrl &target);
