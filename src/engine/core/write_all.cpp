/*
 * Loops over write(), moving forward by the count each call accepts; an empty view returns 0
 * without touching the descriptor.
 */
#include "write_all.h"

#include <unistd.h>

#include <cerrno>

int write_all(int fd, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return -1;
        done += written;
    }
    return 0;
}
