/*
 * Tests the file type bits of a mode in turn, ignoring permissions, and words the refusal.
 */
#include "file_kind.h"

#include <sys/stat.h>

using namespace Qt::StringLiterals;

std::optional<QString> special_file_kind(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISFIFO(mode))
        return u"to kolejka FIFO, a nie zwykły plik"_s;
    if (S_ISSOCK(mode))
        return u"to gniazdo, a nie zwykły plik"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"to urządzenie, a nie zwykły plik"_s;
    // Matches only a mode from lstat() or the like, since stat() follows the link.
    if (S_ISLNK(mode))
        return u"to dowiązanie symboliczne, a nie zwykły plik"_s;
    return u"to nie jest zwykły plik"_s;
}
