#pragma once

#include <QByteArrayView>
#include <QString>

// Text a server chose, made fit for a line that a terminal, the window's console or a
// spreadsheet shows: every character that would act instead of being shown is written as an
// escape. That is the C0 and C1 controls and DEL ("\x1b", "\x9b": a terminal obeys them, CR
// draws over the line), the line and paragraph separators ("\u2028": a second, forged line)
// and Unicode's bidirectional controls: embeddings, overrides, isolates and the marks
// ("\u202e": the rest of the line reversed; "10\u200f20": the numbers swapped). Everything else,
// Polish letters and emoji included, stays as it is; backslashes are not escaped, so a text made
// inert once is left unchanged by a second pass.
QString inert_text(const QString &server_text);

// The same for bytes of an HTTP header: read as UTF-8 when they are valid UTF-8, otherwise as
// Latin-1, the header text of older HTTP, so that no byte is lost either way.
QString inert_header_text(QByteArrayView header_bytes);
