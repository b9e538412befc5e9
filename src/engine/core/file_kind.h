#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

// Why a file of this mode is no place to read or write records, in words for a message; nullopt
// for a regular file. Opening a FIFO could block for ever, a device or a socket feed another
// program.
std::optional<QString> special_file_kind(mode_t mode);
