/*
 * Checks how output_mode_for turns two descriptors and an environment into the choices about
 * colour and the status line. TerminalAndPipe opens a pseudo-terminal and a pipe, and each data
 * row says which of the two the lines and the status go to. The test writes nothing to either: the
 * mode is worked out from the descriptors alone.
 */
#include "console_output.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTest>

#include <pty.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One end of a pseudo-terminal and one of a pipe, closed with the object.
class TerminalAndPipe
{
public:
    TerminalAndPipe()
    {
        if (::openpty(&m_master, &m_terminal, nullptr, nullptr, nullptr) != 0
            || ::pipe(m_pipe) != 0)
            qFatal("no pseudo-terminal or pipe");
    }
    ~TerminalAndPipe()
    {
        for (const int fd : { m_master, m_terminal, m_pipe[0], m_pipe[1] })
            ::close(fd);
    }
    // Two copies would hold the same four descriptors, and the second destructor would close
    // numbers that may by then belong to something else.
    TerminalAndPipe(const TerminalAndPipe &) = delete;
    TerminalAndPipe &operator=(const TerminalAndPipe &) = delete;

    int fd(bool terminal) const { return terminal ? m_terminal : m_pipe[1]; }

private:
    int m_master = -1;
    int m_terminal = -1;
    int m_pipe[2] = { -1, -1 };
};

} // namespace

class TestConsoleOutput : public QObject
{
    Q_OBJECT

private slots:
    // Each stream is judged by itself: `> log` keeps the status line on the terminal, and
    // `2> file` must not fill the file with redraws.
    void each_stream_is_judged_by_itself_data()
    {
        QTest::addColumn<bool>("lines_on_terminal");
        QTest::addColumn<bool>("status_on_terminal");
        QTest::addColumn<bool>("no_color");
        QTest::addColumn<bool>("colour");
        QTest::addColumn<bool>("status_line");

        // Colour follows the stream of the lines, the status line that of the status: with the
        // lines piped, colour goes and the status line stays. NO_COLOR takes the colour away but
        // not the status line.
        QTest::newRow("both on the terminal") << true << true << false << true << true;
        QTest::newRow("lines piped") << false << true << false << false << true;
        QTest::newRow("status piped") << true << false << false << true << false;
        QTest::newRow("both piped") << false << false << false << false << false;
        QTest::newRow("NO_COLOR on the terminal") << true << true << true << false << true;
    }

    void each_stream_is_judged_by_itself()
    {
        QFETCH(bool, lines_on_terminal);
        QFETCH(bool, status_on_terminal);
        QFETCH(bool, no_color);
        QFETCH(bool, colour);
        QFETCH(bool, status_line);

        const TerminalAndPipe streams;
        // Starts empty, so a NO_COLOR set for the test process cannot change a row's result.
        QProcessEnvironment environment;
        if (no_color)
            environment.insert(u"NO_COLOR"_s, u"1"_s);
        const OutputMode mode = output_mode_for(streams.fd(lines_on_terminal),
                                                streams.fd(status_on_terminal), environment);
        QCOMPARE(mode.colour, colour);
        QCOMPARE(mode.status_line, status_line);
    }
};

VELMORA_TEST_MAIN(TestConsoleOutput, QCoreApplication)
#include "tst_console_output.moc"
