#pragma once

#include "console_program.h"
#include "fake_clock.h"
#include "file_contents.h"

#include <QDir>
#include <QMap>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

// The key the console tests give the program; no test's output may ever show it.
inline const QString CONSOLE_TEST_KEY = QStringLiteral("sekretny-klucz-7f3a");

// The file each run of the program locks its folder with.
inline const QString EXPORT_LOCK = QStringLiteral(".velmora-export.lock");

// Every file of an export folder, hidden ones too, but the lock, which each run opens.
inline QMap<QString, QByteArray> folder_contents(const QString &path)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(path).entryList(QDir::Files | QDir::Hidden)) {
        if (name != EXPORT_LOCK)
            contents.insert(name, read_file(QDir(path).filePath(name)));
    }
    return contents;
}

inline QProcessEnvironment environment_with_key()
{
    using namespace Qt::StringLiterals;
    QProcessEnvironment environment;
    environment.insert(u"VELMORA_API_KEY"_s, CONSOLE_TEST_KEY);
    return environment;
}

struct ProgramRun
{
    int exit_code = -1;
    QByteArray output;
    QByteArray status;

    QByteArray summary() const
    {
        const QList<QByteArray> lines = output.trimmed().split('\n');
        return lines.last();
    }
};

// Runs the console program in this process through its library, with a fake clock that skips
// the run's waits; standard output and error into files, standard input from /dev/null: no
// terminal anywhere. `during`, when given, is polled while the run goes on until it returns
// true: what a test does to the run part way.
class ConsoleProgram
{
public:
    FakeClock clock;
    QProcessEnvironment environment = environment_with_key();
    StopSignals *stop_signals = nullptr;
    // Long enough for a loaded machine to connect; only a silent server waits it out.
    std::chrono::milliseconds probe_timeout = std::chrono::seconds(1);
    bool journal_on_stderr = false;
    // Standard output and error on the one stream, as systemd connects them: all in `status`.
    bool one_stream = false;

    ProgramRun run(const QStringList &options, const std::function<bool()> &during = {})
    {
        using namespace Qt::StringLiterals;
        QTemporaryFile output;
        QTemporaryFile status;
        if (!output.open() || !status.open())
            qFatal("no temporary files");
        const int no_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ConsoleContext context;
        context.environment = environment;
        if (journal_on_stderr)
            context.environment.insert(u"JOURNAL_STREAM"_s, journal_stream_of(status));
        context.run_environment.clock = &clock;
        context.run_environment.probe_timeout = probe_timeout;
        context.run_environment.page_timeout = std::chrono::seconds(5);
        context.input_fd = no_input;
        context.output_fd = one_stream ? status.handle() : output.handle();
        context.status_fd = status.handle();
        context.stop_signals = stop_signals;
        QTimer poll;
        if (during) {
            QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
                if (during())
                    poll.stop();
            });
            poll.start(std::chrono::milliseconds(2));
        }
        const int exit_code
            = run_console_program(QStringList { u"velmora-export"_s } + options, context);
        ::close(no_input);
        return { exit_code, read_file(output.fileName()), read_file(status.fileName()) };
    }

private:
    static QString journal_stream_of(const QTemporaryFile &file)
    {
        using namespace Qt::StringLiterals;
        struct stat status
        {
        };
        ::fstat(file.handle(), &status);
        return u"%1:%2"_s.arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino));
    }
};
