#pragma once

#include <QString>

// What --help prints: the synopsis, every option of the option table and every exit code of
// the outcome table, in Polish, for an 80-column terminal.
QString help_text();
