/*
 * Turns terminal echo off and back on through state shared with a signal handler. The old settings
 * are stored before the flag is raised, and the flag before the terminal changes, so a signal in
 * between finds valid settings to restore.
 */
#include "terminal_echo.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace {

// Kept where a signal handler can reach them without a lock.
int g_fd = -1;
termios g_saved {};
std::atomic<bool> g_echo_taken { false };

} // namespace

TerminalEchoOff::TerminalEchoOff(int fd)
{
    termios settings {};
    if (tcgetattr(fd, &settings) != 0)
        return;
    g_fd = fd;
    g_saved = settings;
    settings.c_lflag &= ~tcflag_t(ECHO);
    g_echo_taken.store(true);
    if (tcsetattr(fd, TCSAFLUSH, &settings) != 0)
        g_echo_taken.store(false);
}

TerminalEchoOff::~TerminalEchoOff()
{
    restore_terminal_echo_before_exit();
}

void restore_terminal_echo_before_exit()
{
    if (g_echo_taken.exchange(false))
        tcsetattr(g_fd, TCSAFLUSH, &g_saved);
}
