// The installed program as a script or a user runs it: a child process on pipes or on a
// pseudo-terminal, against the stand-in shop, on paths that have no retry wait.
#include "export_files.h"
#include "fake_shop.h"
#include "file_contents.h"
#include "product_row.h"
#include "shop_script.h"
#include "strict_csv.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

using namespace Qt::StringLiterals;
using fakeshop::FakeShop;

namespace {

const QString KEY = u"sekretny-klucz-7f3a"_s;
const QByteArray ERROR_HEADER = u"Numer Strony,Czas,Błąd\r\n"_s.toUtf8();
// Carriage return, then the terminal sequence that erases to the end of the line: what clears a
// status line before something else is written in its place.
const QByteArray WIPE = "\r\x1b[K";
const QByteArray GREEN = "\x1b[38;2;0;255;65m";

QProcessEnvironment program_environment(bool with_key)
{
    // The caller's environment is kept apart from three variables. A NO_COLOR set outside would
    // fail the colour rows, and a key set outside would keep the program from asking for one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SSL_CERT_FILE"_s, fakeshop::test_ca_bundle_path());
    environment.remove(u"NO_COLOR"_s);
    if (with_key)
        environment.insert(u"VELMORA_API_KEY"_s, KEY);
    else
        environment.remove(u"VELMORA_API_KEY"_s);
    return environment;
}

QStringList run_options(const FakeShop &shop, const QTemporaryDir &dir)
{
    return { u"--domain"_s, shop.domain(), u"--workers"_s, u"2"_s, u"--output-dir"_s, dir.path() };
}

// The program on a pseudo-terminal of its own: standard input, output and error all on it,
// as in a terminal window 200 columns wide.
class PtyProgram
{
public:
    PtyProgram(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        // Everything the child needs is made before fork: this process has threads.
        std::vector<QByteArray> argument_bytes { QByteArray(VELMORA_EXPORT) };
        for (const QString &argument : arguments)
            argument_bytes.push_back(argument.toLocal8Bit());
        std::vector<QByteArray> environment_bytes;
        for (const QString &entry : environment.toStringList())
            environment_bytes.push_back(entry.toLocal8Bit());
        std::vector<char *> argv;
        // The pointers are taken once argument_bytes is complete and point into its arrays, so
        // neither it nor environment_bytes may change before execve. Both pointer lists end with a
        // null, as execve requires.
        argv.reserve(argument_bytes.size() + 1);
        for (QByteArray &argument : argument_bytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char *> envp;
        envp.reserve(environment_bytes.size() + 1);
        for (QByteArray &entry : environment_bytes)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        winsize size {};
        size.ws_row = 24;
        size.ws_col = 200;
        // Returns in both processes: 0 in the child, whose standard streams are the new terminal,
        // and the child's pid in the parent, which keeps the master end to read and type on.
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            // execve comes back only if it failed. _exit then ends the child without running the
            // exit handlers or flushing the buffers it copied from the test process, and finish()
            // reports 127.
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (m_pid < 0)
            qFatal("forkpty failed");
    }
    ~PtyProgram()
    {
        // A negative exit code means that finish() has not waited for the child yet. Once it has,
        // the pid may belong to another process and must not be killed.
        if (m_pid > 0 && m_exit_code < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_master);
    }

    pid_t pid() const { return m_pid; }
    QByteArray output() const { return m_output; }

    // Reads what the program writes until `wanted` has come or the terminal closed.
    bool read_until(const QByteArray &wanted, std::chrono::milliseconds timeout)
    {
        // One deadline for the whole call, so a program that keeps writing other text cannot
        // extend the wait. The search covers all output since the start, so text that has already
        // been read is found at once.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_output.contains(wanted)) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero() || !read_some(left))
                return false;
        }
        return true;
    }

    void type(const QByteArray &text)
    {
        // A partial write counts as a failure too: the program would otherwise wait for the rest
        // of a line that never comes.
        if (::write(m_master, text.constData(), size_t(text.size())) != text.size())
            qFatal("cannot type");
    }

    bool echoes() const
    {
        // Both ends of a pseudo-terminal share one set of settings, so the master shows what the
        // program has set. They can still be asked for after the program has ended, as long as the
        // master is open.
        termios settings {};
        if (tcgetattr(m_master, &settings) != 0)
            qFatal("tcgetattr on the terminal failed");
        return settings.c_lflag & ECHO;
    }

    // Reads what the program writes until it closes the terminal or `timeout` has passed, then
    // waits for it to exit: its exit code, or 256 when a signal ended it.
    int finish(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The output is drained before the wait: a program that fills the terminal's buffer would
        // block in its write and never exit. The body is empty because read_some does the work and
        // its result ends the loop.
        while (std::chrono::steady_clock::now() < deadline
               && read_some(deadline - std::chrono::steady_clock::now())) { }
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status))
            m_exit_code = WEXITSTATUS(status);
        else
            m_exit_code = 256;
        return m_exit_code;
    }

private:
    // False once the terminal has closed (EIO: the program and its children have gone).
    bool read_some(std::chrono::nanoseconds timeout)
    {
        pollfd watched { m_master, POLLIN, 0 };
        // poll takes whole milliseconds and the division rounds down. With 0.4 ms left it would
        // give 0 and the caller would spin until its deadline; adding 1 makes poll wait for up to
        // 1 ms.
        const int ready = ::poll(&watched, 1, int(timeout.count() / 1'000'000) + 1);
        // A timeout or an interrupting signal does not mean that the terminal has closed. The
        // answer is true, and the caller checks its own deadline before it tries again.
        if (ready <= 0)
            return ready == 0 || errno == EINTR;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        m_output.append(buffer, n);
        return true;
    }

    int m_master = -1;
    pid_t m_pid = -1;
    int m_exit_code = -1;
    QByteArray m_output;
};

} // namespace

class TestConsoleProcess : public QObject
{
    Q_OBJECT

private slots:
    // The version is the installed program's own: its main() names it.
    void the_installed_program_says_its_version()
    {
        QProcess program;
        program.setProcessEnvironment(program_environment(true));
        program.start(QString::fromUtf8(VELMORA_EXPORT), { u"--version"_s });
        QVERIFY(program.waitForFinished(60'000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), QByteArray("velmora-export 1.0.0\n"));
    }

    void a_stop_signal_ends_the_run_with_whole_pages_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<int>("exit_code");
        // The shell's convention for a process ended by a signal, 128 plus its number: 128 + 2 for
        // SIGINT and 128 + 15 for SIGTERM. Here the program returns these as ordinary exit codes.
        QTest::newRow("SIGINT") << SIGINT << 130;
        QTest::newRow("SIGTERM") << SIGTERM << 143;
    }

    void a_stop_signal_ends_the_run_with_whole_pages()
    {
        QFETCH(int, signal_number);
        QFETCH(int, exit_code);
        FakeShop shop(catalogue_of(40));
        // Makes the run long enough to be caught in the middle: 40 pages shared by 2 workers at
        // 300 ms each take about 6 seconds, and the signal goes out after the first page reported.
        shop.set_latency(std::chrono::milliseconds(300));
        QTemporaryDir dir;
        QProcess program;
        program.setProcessEnvironment(program_environment(true));
        program.start(QString::fromUtf8(VELMORA_EXPORT), run_options(shop, dir));
        QByteArray output;
        connect(&program, &QProcess::readyReadStandardOutput, this,
                [&] { output += program.readAllStandardOutput(); });
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("SUKCES"), 30'000);

        QElapsedTimer since_signal;
        since_signal.start();
        ::kill(pid_t(program.processId()), signal_number);
        QVERIFY(program.waitForFinished(10'000));
        const qint64 stop_ms = since_signal.elapsed();
        qInfo("ended %lld ms after the signal", stop_ms);
        // Takes what the connected slot has not collected yet. The count of announced pages below
        // must include those written between the signal and the exit.
        output += program.readAllStandardOutput();
        QVERIFY2(program.exitCode() == exit_code, output + program.readAllStandardError());
        QVERIFY2(stop_ms < 2'000, QByteArray::number(stop_ms));

        // No export was there, and none is made of a stopped run. The partial product file
        // kept for --resume holds the pages the log announced, each whole, and nothing else.
        const QDir folder(dir.path());
        QVERIFY(!folder.exists(CSV_FILENAME) && !folder.exists(ERROR_CSV_FILENAME));
        const StrictCsv products
            = read_strict_csv(read_file(folder.filePath(u".produkty_pobrane.csv.partial"_s)));
        QVERIFY2(products.error.isEmpty(), qPrintable(products.error));
        // Fewer than 40 pages shows that the signal really cut the run short. Each page has three
        // products, so with 2 pages announced the partial file must hold 1 + 3 * 2 = 7 records,
        // the header being one of them.
        const qsizetype pages_logged = output.count("SUKCES");
        QVERIFY(pages_logged < 40);
        QCOMPARE(products.records.size(), 1 + 3 * pages_logged);
        // The header alone: being stopped must not record the pages under way as failed.
        QCOMPARE(read_file(folder.filePath(u".bledy_pobierania.csv.partial"_s)), ERROR_HEADER);
    }

    void colour_and_status_line_on_a_terminal_only_data()
    {
        QTest::addColumn<bool>("no_color");
        QTest::addColumn<bool>("colour");
        QTest::newRow("terminal") << false << true;
        QTest::newRow("terminal with NO_COLOR") << true << false;
    }

    void colour_and_status_line_on_a_terminal_only()
    {
        QFETCH(bool, no_color);
        QFETCH(bool, colour);
        FakeShop shop(catalogue_of(6));
        QTemporaryDir dir;
        QProcessEnvironment environment = program_environment(true);
        if (no_color)
            environment.insert(u"NO_COLOR"_s, u"1"_s);
        PtyProgram program(run_options(shop, dir), environment);
        QCOMPARE(program.finish(std::chrono::seconds(60)), 0);
        const QByteArray output = program.output();
        QCOMPARE(output.contains(GREEN), colour);
        // With NO_COLOR no other 24-bit colour may appear either. A search for any escape
        // character would not do here, as the status line is still wiped with one.
        QCOMPARE(output.contains("\x1b[38;2;"), colour);
        QVERIFY2(output.contains(WIPE + "Strony: "), output);
        // Each line of the run stands after a wiped status line, never after the status text,
        // and the status line is gone at the end.
        const QList<QByteArray> lines = output.split('\n');
        // The part after the last line break is no complete line of the run, so it is left out
        // here and checked by itself below.
        for (const QByteArray &line : lines.first(lines.size() - 1)) {
            // Keeps what follows the last wipe, that is, what remains visible. Without a wipe
            // lastIndexOf gives -1 and the whole line is checked; otherwise the text starts one
            // byte into the wipe, and the remaining escape bytes do not affect the search.
            const QByteArray proper = line.mid(line.lastIndexOf(WIPE) + 1);
            QVERIFY2(!proper.contains("Strony: ") && !proper.contains("Łączę ze sklepem"), line);
        }
        QVERIFY2(lines.last().isEmpty() || lines.last().endsWith(WIPE), lines.last());
        QCOMPARE(output.count("SUKCES"), 6);
    }

    void plain_lines_and_no_status_line_on_pipes()
    {
        FakeShop shop(catalogue_of(6));
        QTemporaryDir dir;
        QProcess program;
        program.setProcessEnvironment(program_environment(true));
        program.start(QString::fromUtf8(VELMORA_EXPORT), run_options(shop, dir));
        QVERIFY(program.waitForFinished(60'000));
        QCOMPARE(program.exitCode(), 0);
        const QByteArray output = program.readAllStandardOutput();
        QCOMPARE(output.count("SUKCES"), 6);
        // The status line is redrawn with a carriage return and colour starts with an escape, so
        // the absence of both bytes rules out either on a pipe.
        QVERIFY2(!output.contains('\x1b') && !output.contains('\r'), output);
        QCOMPARE(program.readAllStandardError(), QByteArray());
    }

    void key_asked_on_the_terminal_without_echo_data()
    {
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("typed") << false << 0;
        QTest::newRow("Ctrl+C instead") << true << 130;
    }

    void key_asked_on_the_terminal_without_echo()
    {
        QFETCH(bool, interrupted);
        QFETCH(int, exit_code);
        FakeShop shop(catalogue_of(2));
        QTemporaryDir dir;
        PtyProgram program(run_options(shop, dir), program_environment(false));
        QVERIFY2(program.read_until("Klucz API: ", std::chrono::seconds(20)), program.output());
        // Asked as soon as the prompt has come, so the program must turn the echo off before it
        // prints the prompt. In the other order a key typed quickly could show.
        QVERIFY(!program.echoes());
        if (interrupted)
            ::kill(program.pid(), SIGINT);
        else
            program.type(KEY.toUtf8() + "\n");
        QCOMPARE(program.finish(std::chrono::seconds(60)), exit_code);
        // What a terminal echoes comes back on the master end and lands in output(), so an echoed
        // key would be found here.
        QVERIFY2(!program.output().contains(KEY.toUtf8()), program.output());
        // The echo must be back on after both endings. A program killed at its prompt would
        // otherwise leave the user's shell without visible typing.
        QVERIFY(program.echoes());
        if (interrupted) {
            QCOMPARE(shop.requests().size(), 0);
            return;
        }
        // The probe and one request for each of the two pages.
        QCOMPARE(shop.requests().size(), 3);
        bool key_sent = false;
        // A named copy, because the loop below walks through the headers of its first element and
        // a temporary list could be gone before the loop runs.
        const QList<fakeshop::ReceivedRequest> requests = shop.requests();
        for (const auto &[name, value] : requests.first().headers)
            key_sent = key_sent
                || (name.compare("x-api-key", Qt::CaseInsensitive) == 0 && value == KEY.toUtf8());
        QVERIFY(key_sent);
    }
};

VELMORA_TEST_MAIN(TestConsoleProcess, QCoreApplication)
#include "tst_console_process.moc"
