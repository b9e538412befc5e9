#pragma once

// While it lives, the terminal on `fd` does not echo what is typed; a descriptor that is no
// terminal is left alone. Destroyed, the terminal is as it was. Only one lives at a time.
class TerminalEchoOff
{
public:
    explicit TerminalEchoOff(int fd);
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff &) = delete;
    TerminalEchoOff &operator=(const TerminalEchoOff &) = delete;
};

// For a signal handler about to end the process at once: gives the terminal its echo back if a
// TerminalEchoOff has taken it. Async-signal-safe (tcsetattr is).
void restore_terminal_echo_before_exit();
