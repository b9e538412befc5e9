/*
 * Turns a run's messages into decorated lines on one descriptor and keeps a redrawn status line on
 * another. Lines and complaints both end in write_line(), which adds colour and priority, while
 * status text goes through draw_status() and gets no line break. m_status_drawn ties the two paths
 * together: line() and complaint() wipe a status that is on screen, write, and draw it again from
 * m_status. The destructor wipes what is still drawn, so the shell prompt starts on an empty line.
 */
#include "console_output.h"

#include "journal_stream.h"
#include "write_all.h"

#include <QCoreApplication>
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
    case ConsoleOutput::Kind::Summary:
        return "\x1b[38;2;0;255;65m";
    case ConsoleOutput::Kind::Warning:
        return "\x1b[38;2;214;0;255m";
    case ConsoleOutput::Kind::Error:
        return "\x1b[38;2;255;0;0m";
    }
    return {};
}

// syslog's err, warning and info.
QByteArray priority_of(ConsoleOutput::Kind kind)
{
    switch (kind) {
    case ConsoleOutput::Kind::Error:
        return "<3>";
    case ConsoleOutput::Kind::Warning:
        return "<4>";
    case ConsoleOutput::Kind::Normal:
    case ConsoleOutput::Kind::Summary:
        return "<6>";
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
    // Without a known size, or with fewer than two columns, the text goes out uncut.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return status;
    // Cut as a QString and not as bytes, so that a multi-byte letter is not split. In 80 columns
    // at most 79 characters remain.
    const QString text = QString::fromUtf8(status);
    return text.left(size.ws_col - 1).toUtf8();
}

} // namespace

OutputMode output_mode_for(int line_fd, int status_fd, const QProcessEnvironment &environment)
{
    OutputMode mode;
    // An empty NO_COLOR counts as not set.
    mode.colour = isatty(line_fd) == 1 && environment.value(u"NO_COLOR"_s).isEmpty();
    mode.status_line = isatty(status_fd) == 1;
    mode.outcomes_on_status_stream = !same_stream(line_fd, status_fd);
    mode.line_priorities = is_journal_stream(line_fd, environment);
    mode.status_priorities = is_journal_stream(status_fd, environment);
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
    line(kind, text, kind == Kind::Error ? Standing::Lasting : Standing::Passing);
}

void ConsoleOutput::line(Kind kind, const QString &text, Standing standing)
{
    // A Normal line that is Lasting passes --quiet, so the command that continues a stopped run is
    // still shown.
    if (m_mode.quiet && kind == Kind::Normal && standing == Standing::Passing)
        return;
    if (m_status_drawn)
        write_all(m_status_fd, WIPE);
    write_line(m_line_fd, m_mode.line_priorities, m_mode.colour, kind, text);
    // The summary starts with the program's name already.
    if (standing == Standing::Lasting && m_mode.outcomes_on_status_stream)
        write_line(m_status_fd, m_mode.status_priorities, false, kind,
                   kind == Kind::Summary ? text
                                         : QCoreApplication::applicationName() + u": "_s + text);
    if (m_status_drawn)
        draw_status();
}

void ConsoleOutput::complaint(Kind kind, const QString &text)
{
    if (m_status_drawn)
        write_all(m_status_fd, WIPE);
    write_line(m_status_fd, m_mode.status_priorities, false, kind,
               QCoreApplication::applicationName() + u": "_s + text);
    if (m_status_drawn)
        draw_status();
}

void ConsoleOutput::write_line(int fd, bool priorities, bool colour, Kind kind, const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (colour)
        bytes = colour_of(kind) + bytes + RESET;
    // Prepended after the colour, because a priority counts only at the very start of the line:
    // "<4>" has to stand before the escape sequence.
    if (priorities)
        bytes.prepend(priority_of(kind));
    write_all(fd, bytes + "\n");
}

void ConsoleOutput::set_status(const QString &text)
{
    // Only stored here: line() and complaint() draw it if a status is already on screen, otherwise
    // it waits for show_status().
    m_status = text.toUtf8();
}

void ConsoleOutput::show_status(const QString &text)
{
    // The first status can be drawn only from here, so without a terminal or with --quiet
    // m_status_drawn stays false and no wipe sequence gets into a log.
    if (!m_mode.status_line || m_mode.quiet)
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
    // The wipe comes first, so that a shorter text leaves no tail of a longer one behind.
    write_all(m_status_fd, WIPE + fitted(m_status, m_status_fd));
    m_status_drawn = true;
}
