#pragma once

#include <QString>

// The manual page velmora-export(1) in roff (man macros), UTF-8: its options and exit codes
// come from the same tables as --help, so the two cannot drift apart.
QString man_page(const QString &version);
