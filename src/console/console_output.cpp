/*
 * Writes log lines to one descriptor and a redrawable status line to another, which may be the
 * same terminal. A log line first wipes a drawn status, then goes out, then has the status drawn
 * again below it; m_status_drawn says whether there is anything to wipe. The mode is settled
 * before construction and decides on colours and on the status line separately.
 */
#include "console_output.h"

#include "write_all.h"

#include <QProcessEnvironment>

#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The window's log colours: #00ff41, #d600ff and #ff0000, as 24-bit ANSI colours.
QByteArray colour_of(ConsoleOutput::Kind kind)
{
    switch (kind) {
    case ConsoleOutput::Kind::Normal:
        return "\x1b[38;2;0;255;65m";
    case ConsoleOutput::Kind::Warning:
        return "\x1b[38;2;214;0;255m";
    case ConsoleOutput::Kind::Error:
        return "\x1b[38;2;255;0;0m";
    }
    return {};
}

const QByteArray RESET = "\x1b[0m";
// Back to the start of the line and wipe it.
const QByteArray WIPE = "\r\x1b[K";

// A status line wider than the terminal would wrap, and \r would then redraw only its end.
QByteArray fitted(const QByteArray &status, int fd)
{
    winsize size {};
    // A width of 0 means the terminal does not know its size. With 80 columns the text is cut to
    // 79 characters, so the cursor stays on the same row.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return status;
    // Cut as UTF-16, not as bytes: a Polish letter takes two bytes in UTF-8 and could be split.
    const QString text = QString::fromUtf8(status);
    return text.left(size.ws_col - 1).toUtf8();
}

} // namespace

OutputMode output_mode_for(int line_fd, int status_fd, const QProcessEnvironment &environment)
{
    OutputMode mode;
    // NO_COLOR set to an empty value counts as not set.
    mode.colour = isatty(line_fd) == 1 && environment.value(u"NO_COLOR"_s).isEmpty();
    mode.status_line = isatty(status_fd) == 1;
    return mode;
}

ConsoleOutput::ConsoleOutput(int line_fd, int status_fd, OutputMode mode)
    : m_line_fd(line_fd)
    , m_status_fd(status_fd)
    , m_mode(mode)
{ }

ConsoleOutput::~ConsoleOutput()
{
    clear_status();
}

void ConsoleOutput::line(Kind kind, const QString &text)
{
    if (m_status_drawn)
        write_all(m_status_fd, WIPE);
    const QByteArray bytes = text.toUtf8();
    write_all(m_line_fd, m_mode.colour ? colour_of(kind) + bytes + RESET + "\n" : bytes + "\n");
    if (m_status_drawn)
        draw_status();
}

void ConsoleOutput::set_status(const QString &text)
{
    m_status = text.toUtf8();
}

void ConsoleOutput::show_status(const QString &text)
{
    // m_status_drawn stays false when this returns early, so line() and clear_status() send no
    // escape codes to a status descriptor that is not a terminal.
    if (!m_mode.status_line)
        return;
    set_status(text);
    draw_status();
}

void ConsoleOutput::clear_status()
{
    if (!m_status_drawn)
        return;
    write_all(m_status_fd, WIPE);
    m_status_drawn = false;
}

void ConsoleOutput::draw_status()
{
    write_all(m_status_fd, WIPE + fitted(m_status, m_status_fd));
    m_status_drawn = true;
}
