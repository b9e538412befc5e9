#pragma once

#include <QByteArrayView>

// Writes all of `bytes` to the descriptor, again after a signal interrupts a write and on from
// where a partial write stopped. 0 when every byte is written; otherwise the errno of the write
// that failed, or -1 when the system took no byte without saying why. A caller that only shows
// lines to someone may ignore the result: what a run writes to its files counts, not whether
// someone still reads its lines.
int write_all(int fd, QByteArrayView bytes);
