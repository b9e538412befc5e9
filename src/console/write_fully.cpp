/*
 * Repeats the write from where the last one stopped until nothing is left or the descriptor fails.
 */
#include "write_fully.h"

#include <unistd.h>

#include <cerrno>

void write_fully(int fd, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero ends it too, or the loop could spin without progress.
        if (n <= 0)
            return;
        done += n;
    }
}
