#pragma once

#include <QString>

// The first line of a key file, read without blocking and without bound on nothing: only a
// regular file is taken (a FIFO without a writer would block the run before any signal could
// end it, /dev/zero would never end), and its first line must end within a few KiB.
struct KeyFileContents
{
    // Untrimmed; empty with `error` set.
    QString first_line;
    QString error;
    // Set when others than the owner may read the key.
    QString warning;
};

KeyFileContents read_key_file(const QString &path);
