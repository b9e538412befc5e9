#pragma once

#include <QString>

#include <optional>

// Asks on the terminal `input_fd` for one line without echoing it, the question written to
// `prompt_fd`. Gives up, with the terminal as it was, when `interrupt_fd` becomes readable or
// the input ends: nullopt then.
std::optional<QString> ask_without_echo(int input_fd, int prompt_fd, const QString &question,
                                        int interrupt_fd);
