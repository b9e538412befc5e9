#pragma once

#include <QByteArray>
#include <QString>

class QProcessEnvironment;

struct OutputMode
{
    // ANSI colours on the lines, as the window colours them.
    bool colour = false;
    // One status line, redrawn in place on the status stream.
    bool status_line = false;
    // What stands at the end of a run also on the status stream, which is not where the lines
    // go: cron mails standard error while the lines go to a log file.
    bool outcomes_on_status_stream = false;
    // A syslog priority before each line of the stream, which is the journal's.
    bool line_priorities = false;
    bool status_priorities = false;
    // Warnings, errors and the summary alone.
    bool quiet = false;
};

// Colour only when the lines go to a terminal and NO_COLOR is not set (no-color.org), the
// status line only when its stream is a terminal: a log file or a pipe gets plain lines alone.
OutputMode output_mode_for(int line_fd, int status_fd, const QProcessEnvironment &environment);

// The run's lines on one stream, the live status line and the program's own complaints on
// another. Before each line the status line is wiped and afterwards drawn again, so that the
// two never mix even when both streams are the same terminal.
class ConsoleOutput
{
public:
    enum class Kind {
        Normal,
        Warning,
        Error,
        // The closing summary: a normal line that --quiet keeps.
        Summary,
    };

    // Whether a line also goes to standard error. A warning that a later attempt makes good
    // is passing weather and stays in the log; an error, a page that finally failed, a stop
    // with its command and the summary of a run that did not end with 0 stand at the end.
    enum class Standing {
        Passing,
        Lasting,
    };

    ConsoleOutput(int line_fd, int status_fd, OutputMode mode);
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput &) = delete;
    ConsoleOutput &operator=(const ConsoleOutput &) = delete;

    // An error is Lasting unless said otherwise, every other kind Passing.
    void line(Kind kind, const QString &text);
    void line(Kind kind, const QString &text, Standing standing);
    // On the status stream alone, after the program's name: what went wrong before a run, or a
    // warning about the program's inputs.
    void complaint(Kind kind, const QString &text);
    // The status line's text, drawn with the next line or the next show_status().
    void set_status(const QString &text);
    void show_status(const QString &text);
    void clear_status();

private:
    void write_line(int fd, bool priorities, bool colour, Kind kind, const QString &text);
    void draw_status();

    int m_line_fd;
    int m_status_fd;
    OutputMode m_mode;
    QByteArray m_status;
    bool m_status_drawn = false;
};
