#pragma once

class QProcessEnvironment;

// Whether `fd` is the stream systemd's journal reads: JOURNAL_STREAM holds that stream's
// "device:inode", which only the same open stream matches (sd-daemon(3)). Then a "<N>" at the
// start of a line sets the line's priority in the journal.
bool is_journal_stream(int fd, const QProcessEnvironment &environment);

// Whether the two descriptors write to the same file, pipe, socket or terminal: `>log 2>&1`,
// a terminal, or the journal's stream on both.
bool same_stream(int first_fd, int second_fd);
