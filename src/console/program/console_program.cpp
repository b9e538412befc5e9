/*
 * Carries out one command line and returns the process's exit code: help, version, status and
 * usage errors are answered at once, anything else becomes a ProgramRun. Its run_steps() opens and
 * locks the folder, prepares the staged files, finds the key and only then starts the engine.
 * Stored pages come back through a callback into m_staged, and finish() either commits them or
 * keeps them for a later run. However the steps end, run() then prints the closing lines and
 * records the end if a start was recorded.
 */
#include "console_program.h"

#include "api_key_source.h"
#include "console_options.h"
#include "console_output.h"
#include "exit_codes.h"
#include "export_folder.h"
#include "export_run.h"
#include "folder_lock.h"
#include "folder_status.h"
#include "hidden_prompt.h"
#include "option_table.h"
#include "run_summary.h"
#include "staged_export.h"
#include "stop_signals.h"
#include "write_all.h"

#include <QCoreApplication>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Empty when the input is not a terminal, as under cron, where nobody could answer.
KeyPrompt terminal_prompt(const ConsoleContext &context)
{
    if (isatty(context.input_fd) != 1)
        return {};
    const int interrupt_fd = context.stop_signals ? context.stop_signals->wake_fd() : -1;
    // The context is captured by reference, so the prompt must not outlive it; run_steps() hands
    // it straight to find_api_key().
    return [&context, interrupt_fd] {
        return ask_without_echo(context.input_fd, context.status_fd, u"Klucz API: "_s,
                                interrupt_fd);
    };
}

// Empty while no signal has arrived, and also when the context watches for none.
std::optional<ExitCode> signal_exit_code(const ConsoleContext &context)
{
    if (!context.stop_signals || context.stop_signals->received() == 0)
        return std::nullopt;
    return exit_code_after_signal(context.stop_signals->received());
}

// The two continuations go by their option's name from the option table; a fresh run has no such
// option and is called "run".
QString mode_name(Continuation::Kind kind)
{
    switch (kind) {
    case Continuation::Kind::Fresh:
        break;
    case Continuation::Kind::Resume:
        return option_name(Option::Resume);
    case Continuation::Kind::Retry:
        return option_name(Option::RetryFailed);
    }
    return u"run"_s;
}

// One invocation that got as far as a run: from the folder's checks to the summary line.
class ProgramRun
{
public:
    ProgramRun(const ConsoleContext &context, const ConsoleOptions &options, ConsoleOutput &output)
        : m_context(context)
        , m_options(options)
        , m_output(output)
        , m_clock(*context.run_environment.clock)
        , m_started(m_clock.local_now())
        , m_steady_start(m_clock.steady_now())
        , m_folder(std::make_shared<ExportFolder>(options.output_dir))
        , m_staged(m_folder, options.continuation.kind, options.domain, m_clock)
    { }

    // close() comes before the summary so that the summary stays the last line, and record_end()
    // comes last because it stores that same line. It is skipped when no start was recorded: a run
    // refused for its folder, its lock or its key records no end.
    int run()
    {
        const ExitCode code = run_steps();
        close(code);
        const QString line = summary(code);
        m_output.line(ConsoleOutput::Kind::Summary, line,
                      code == ExitCode::AllPagesWritten ? ConsoleOutput::Standing::Passing
                                                        : ConsoleOutput::Standing::Lasting);
        if (m_recorded)
            m_staged.record_end(code, line);
        return int(code);
    }

private:
    ExitCode run_steps()
    {
        // All before the key is asked for or sent: nobody should type a key for a run that
        // cannot write, and a refused folder stays exactly as it was.
        if (auto error = m_folder->open())
            return complain(*error, ExitCode::WriteError);
        // The lock needs the opened folder and has to come before prepare(), so that two runs do
        // not work on the same files. It is held in a member and not in a local variable, so that
        // it outlasts this method and still covers record_end() in run().
        if (const FolderLock::Result taken = m_lock.take(*m_folder);
            taken != FolderLock::Result::Taken)
            return complain(m_lock.message(),
                            taken == FolderLock::Result::Busy ? ExitCode::FolderBusy
                                                              : ExitCode::WriteError);
        if (auto refusal = m_staged.prepare())
            return complain(refusal->reason, refusal->exit_code);
        // Until this is set, summary() reports 0 for the page and product counts and close()
        // prints nothing. A run turned away because the folder is busy therefore does not report
        // the other run's pages as its own.
        m_prepared = true;

        const ApiKey key
            = find_api_key(m_options.key_file, m_context.environment, terminal_prompt(m_context));
        // Looked at before key.error, so that Ctrl+C at the prompt ends with the signal's code,
        // 130, and not as a usage error.
        if (const std::optional<ExitCode> code = signal_exit_code(m_context)) {
            // Stopped before its first request: a night that did not happen, for --status.
            record_start();
            return *code;
        }
        if (!key.warning.isEmpty())
            m_output.complaint(ConsoleOutput::Kind::Warning, key.warning);
        if (!key.error.isEmpty())
            return complain(key.error, ExitCode::UsageError);
        // Comes after the checks of the key, so that a run refused for its key has not discarded
        // anything.
        if (auto refusal = m_staged.discard_leftovers())
            return complain(refusal->reason, refusal->exit_code);
        record_start();
        // The start is already recorded here, so a refusal is handled like a stop: besides the
        // complaint, the state is kept and the command for another attempt is printed. The
        // progress is empty because the engine has not run.
        if (auto refusal = m_staged.stage_retry()) {
            complain(refusal->reason, refusal->exit_code);
            keep_after_stop({ .exit_code = refusal->exit_code, .progress = {} });
            return refusal->exit_code;
        }
        if (!m_staged.notice().isEmpty())
            m_output.line(ConsoleOutput::Kind::Warning, m_staged.notice());
        return finish(run_export(settings(key.key), m_context.run_environment, m_output,
                                 m_context.stop_signals));
    }

    // From here the run has begun: one that dies is seen to have died.
    void record_start()
    {
        // m_started dates from the construction of this object, so the recorded start lies before
        // the wait at the key prompt.
        m_staged.record_start(m_started);
        m_recorded = true;
    }

    ExportSettings settings(const QString &api_key)
    {
        // Only a resumed run brings earlier failures into the count; a fresh run and a retry pass
        // 0. The callback captures this, so it may be called only while this object lives, which
        // holds as run_steps() stays in run_export() until the engine's end is returned.
        return { .domain = m_options.domain,
                 .api_key = api_key,
                 .workers = m_options.workers,
                 .options = m_staged.run_options(),
                 .pages_failed_before = m_options.continuation.kind == Continuation::Kind::Resume
                     ? m_staged.state().failed_pages.size()
                     : 0,
                 .max_time = m_options.max_time,
                 .on_page_stored = [this](const StoredPage &page, qint64 run_total) {
                     m_staged.record(page, run_total);
                 } };
    }

    ExitCode finish(const ExportRunEnd &end)
    {
        // Stored before anything can fail, so that the summary has the concurrency and the
        // refusals even when the commit does not succeed.
        m_run_progress = end.progress;
        if (exit_code_meaning(end.exit_code).replaces_export) {
            // A failed commit overrides the engine's result: a run that fetched every page then
            // exits with 4 and not 0, and its files are kept as after a stop.
            if (auto error = m_staged.commit(end.exit_code)) {
                complain(*error, ExitCode::WriteError);
                keep_after_stop(end);
                return ExitCode::WriteError;
            }
            if (!m_staged.commit_warning().isEmpty())
                m_output.line(ConsoleOutput::Kind::Warning, m_staged.commit_warning(),
                              ConsoleOutput::Standing::Lasting);
            // The window's end-of-run box, as the last line of the run.
            m_output.line(ConsoleOutput::Kind::Normal, u"Velmora zakończyła pobieranie."_s);
            return end.exit_code;
        }
        if (exit_code_meaning(end.exit_code).continues)
            keep_after_stop(end);
        // The message names the option to leave out next time, which is the one this run was
        // started with.
        if (end.exit_code == ExitCode::CannotContinue)
            m_output.complaint(
                ConsoleOutput::Kind::Error,
                u"sklep zmienił się od poprzedniego pobierania: pliki zostały bez "
                u"zmian; uruchom pełne pobieranie, bez %1."_s.arg(option_flag(
                    m_options.continuation.kind == Continuation::Kind::Retry ? Option::RetryFailed
                                                                             : Option::Resume)));
        return end.exit_code;
    }

    // What stands at the end of the run, on standard error too.
    void close(ExitCode code)
    {
        const QString &closing = exit_code_meaning(code).closing_line;
        // Many ends need no closing line, and before prepare() has succeeded there is nothing to
        // go on from.
        if (closing.isEmpty() || !m_prepared)
            return;
        const QStringList retry { option_flag(Option::RetryFailed) };
        // The command repeats this run's options with the retry flag added, quoted so that it can
        // be pasted into a shell.
        m_output.line(ConsoleOutput::Kind::Warning,
                      closing.arg(shell_command(QStringList { QCoreApplication::applicationName() }
                                                + command_line_for(m_options, retry))),
                      ConsoleOutput::Standing::Lasting);
    }

    void keep_after_stop(const ExportRunEnd &end)
    {
        // Called for a retry too, for its effect on the files; the result only chooses between the
        // two other cases. A retry is offered as a retry again, a resumable run with the resume
        // flag, and a run without usable pages with neither, which starts it afresh.
        const bool resumable = m_staged.keep_after_stop(end.progress.total_pages);
        QStringList again;
        const bool retry = m_options.continuation.kind == Continuation::Kind::Retry;
        if (retry)
            again.append(option_flag(Option::RetryFailed));
        else if (resumable)
            again.append(option_flag(Option::Resume));
        // Set in all three cases, so the summary carries resume= even where the command is a plain
        // new start.
        m_resume = shell_command(QStringList { QCoreApplication::applicationName() }
                                 + command_line_for(m_options, again));
        const QString what = retry
            ? u"Ponawianie przerwane: pliki eksportu pozostały bez zmian; ponowi je: %1"_s
            : resumable ? u"Pobieranie przerwane: poprzedni eksport pozostał bez zmian; dokończy "
                          u"je: %1"_s
                        : u"Pobieranie przerwane przed zapisem stron: poprzedni eksport pozostał "
                          u"bez zmian; uruchom je ponownie: %1"_s;
        // Lasting, so that the command gets past --quiet and also reaches standard error when the
        // lines go elsewhere.
        m_output.line(end.exit_code == ExitCode::WriteError ? ConsoleOutput::Kind::Warning
                                                            : ConsoleOutput::Kind::Normal,
                      what.arg(m_resume), ConsoleOutput::Standing::Lasting);
    }

    // A file or folder that cannot be written is the run's write error, in the log as well;
    // other refusals are the program's own word to whoever started it.
    ExitCode complain(const QString &reason, ExitCode code)
    {
        // line() makes an Error Lasting by default, so a write error reaches both streams, while
        // complaint() writes to the status stream alone. The code is handed back unchanged, so
        // that a caller can complain and return in one statement.
        if (code == ExitCode::WriteError)
            m_output.line(ConsoleOutput::Kind::Error,
                          u"[ERROR] Błąd zapisu: "_s + reason.trimmed());
        else
            m_output.complaint(ConsoleOutput::Kind::Error, reason.trimmed());
        return code;
    }

    QString summary(ExitCode code) const
    {
        const ExportState &state = m_staged.state();
        using std::chrono::milliseconds;
        // The counts come from the staged state, which covers the whole export and not just this
        // run's share. Concurrency and refusals come from the engine and keep their initial values
        // if it never ran.
        return summary_line({ .started = m_started,
                              .domain = m_options.domain,
                              .mode = mode_name(m_options.continuation.kind),
                              .pages_total = m_prepared ? state.pages_total : 0,
                              .pages_written = m_prepared ? state.written_pages.size() : 0,
                              .pages_failed = m_prepared ? state.failed_pages.size() : 0,
                              .products = m_prepared ? state.products : 0,
                              .duration = std::chrono::duration_cast<milliseconds>(
                                  m_clock.steady_now() - m_steady_start),
                              .concurrency = m_run_progress.concurrency,
                              .refused = m_run_progress.refused_requests,
                              .exit_code = int(code),
                              .export_replaced = m_staged.replaced_export(),
                              .resume = m_resume });
    }

    // The first three are references, so the caller's objects must outlive this one. The order of
    // declaration matters: m_clock has to precede the two start times, and m_folder and m_clock
    // have to precede m_staged, which is built from them. Destruction runs backwards, so m_staged
    // is gone before m_lock.
    const ConsoleContext &m_context;
    const ConsoleOptions &m_options;
    ConsoleOutput &m_output;
    const Clock &m_clock;
    const QDateTime m_started;
    // The duration is measured on the steady clock, so that setting the wall clock during a run
    // does not distort it.
    const Clock::SteadyTime m_steady_start;
    const std::shared_ptr<ExportFolder> m_folder;
    FolderLock m_lock;
    StagedExport m_staged;
    bool m_prepared = false;
    bool m_recorded = false;
    // What the engine's run left, once it has ended.
    RunProgress m_run_progress;
    // Empty unless keep_after_stop() has run; summary_line() then leaves the resume field out.
    QString m_resume;
};

} // namespace

int run_console_program(const QStringList &arguments, const ConsoleContext &context)
{
    const ParsedCommandLine command = parse_command_line(arguments);
    OutputMode mode = output_mode_for(context.output_fd, context.status_fd, context.environment);
    // Set apart from the rest because output_mode_for() sees only the descriptors and the
    // environment, not the options.
    mode.quiet = command.options.quiet;
    ConsoleOutput output(context.output_fd, context.status_fd, mode);
    switch (command.action) {
    case ParsedCommandLine::Action::ShowHelp:
    case ParsedCommandLine::Action::ShowVersion:
        // Written directly and not through ConsoleOutput, so the text gets neither colours nor
        // priorities.
        write_all(context.output_fd, command.text.toUtf8());
        return int(ExitCode::AllPagesWritten);
    case ParsedCommandLine::Action::ShowStatus:
        // This is a StatusCode and not an ExitCode: 1 means a warning here, not pages in the error
        // file.
        return int(show_folder_status(command.options.output_dir, command.options.max_age,
                                      *context.run_environment.clock, context.output_fd));
    case ParsedCommandLine::Action::UsageError:
        output.complaint(ConsoleOutput::Kind::Error, command.text.trimmed());
        output.complaint(ConsoleOutput::Kind::Normal,
                         u"Opcje: %1 --help"_s.arg(QCoreApplication::applicationName()));
        return int(ExitCode::UsageError);
    case ParsedCommandLine::Action::Run:
        break;
    }
    // The temporary is destroyed before output, which it refers to; output's destructor then wipes
    // a status line that is still drawn.
    return ProgramRun(context, command.options, output).run();
}
