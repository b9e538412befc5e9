/*
 * Takes a command line through to a process exit code. Help, version and usage errors end at once;
 * a run passes through the retry list, the API key and the output mode before run_export takes
 * over. Each step that fails reports on the status descriptor and returns its own code, so later
 * steps can rely on the settings gathered so far.
 */
#include "console_program.h"

#include "api_key_source.h"
#include "console_options.h"
#include "console_output.h"
#include "exit_codes.h"
#include "export_run.h"
#include "hidden_prompt.h"
#include "retry_list.h"
#include "stop_signals.h"
#include "write_all.h"

#include <QCoreApplication>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void write_text(int fd, const QString &text)
{
    write_all(fd, text.toUtf8());
}

int complain(const ConsoleContext &context, const QString &reason, ExitCode code)
{
    // The reason is trimmed because the line break is added here. Only a usage error gets the
    // second line, which points to --help.
    write_text(context.status_fd,
               u"%1: %2\n"_s.arg(QCoreApplication::applicationName(), reason.trimmed()));
    if (code == ExitCode::UsageError)
        write_text(context.status_fd,
                   u"Opcje: %1 --help\n"_s.arg(QCoreApplication::applicationName()));
    return int(code);
}

KeyPrompt terminal_prompt(const ConsoleContext &context)
{
    // Without a terminal there is nobody to ask, so find_api_key gets an empty prompt. Otherwise
    // -1 stands for no descriptor that could interrupt the question.
    if (isatty(context.input_fd) != 1)
        return {};
    const int interrupt_fd = context.stop_signals ? context.stop_signals->wake_fd() : -1;
    // The context is captured by reference: the prompt must not outlive the caller's context.
    return [&context, interrupt_fd] {
        return ask_without_echo(context.input_fd, context.status_fd, u"Klucz API: "_s,
                                interrupt_fd);
    };
}

int signal_exit_code(const ConsoleContext &context)
{
    // 0 means that no signal came; SIGINT, number 2, gives 130.
    return context.stop_signals && context.stop_signals->received() != 0
        ? 128 + context.stop_signals->received()
        : 0;
}

} // namespace

int run_console_program(const QStringList &arguments, const ConsoleContext &context)
{
    const ParsedCommandLine command = parse_command_line(arguments);
    switch (command.outcome) {
    case ParsedCommandLine::Outcome::ShowHelp:
    case ParsedCommandLine::Outcome::ShowVersion:
        write_text(context.output_fd, command.text);
        return int(ExitCode::AllPagesWritten);
    case ParsedCommandLine::Outcome::UsageError:
        return complain(context, command.text, ExitCode::UsageError);
    case ParsedCommandLine::Outcome::Run:
        break;
    }
    const ConsoleOptions &options = command.options;

    ExportSettings settings {
        .domain = options.domain, .api_key = {}, .workers = options.workers, .options = {}
    };
    settings.options.output_dir = options.output_dir;
    // Before the key is asked for: nobody should type a key for a folder that cannot be retried.
    if (options.retry_failed) {
        const RetryList retry = read_retry_list(options.output_dir);
        if (!retry.error.isEmpty())
            return complain(context, retry.error, ExitCode::RetryImpossible);
        settings.options.retry_pages = retry.pages;
    }

    const ApiKey key
        = find_api_key(options.key_file, context.environment, terminal_prompt(context));
    // Checked before key.error: a signal during the prompt must end the program with the signal's
    // code, not as a usage error about the key.
    if (const int code = signal_exit_code(context))
        return code;
    if (!key.error.isEmpty())
        return complain(context, key.error, ExitCode::UsageError);
    settings.api_key = key.key;

    ConsoleOutput output(
        context.output_fd, context.status_fd,
        output_mode_for(context.output_fd, context.status_fd, context.environment));
    return int(run_export(settings, context.run_environment, output, context.stop_signals));
}
