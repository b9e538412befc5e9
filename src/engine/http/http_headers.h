#pragma once

#include <QList>
#include <QString>

#include <utility>

// Request headers in the order they are sent, names spelled as they travel.
using HttpHeaders = QList<std::pair<QString, QString>>;
