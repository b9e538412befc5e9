#pragma once

#include <QByteArrayView>

// Writes all of `bytes` to the descriptor, through interrupted and partial writes. A stream
// that is closed or fails is given up on silently: what the run writes to its files counts,
// not whether someone still reads its lines.
void write_fully(int fd, QByteArrayView bytes);
