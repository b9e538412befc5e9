#pragma once

#include "clock.h"
#include "continuation.h"
#include "exit_codes.h"
#include "export_folder.h"
#include "export_state.h"
#include "export_targets.h"
#include "run_options.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct StoredPage;

// The files of one console run, staged beside the last export: the run writes partial files
// under names of their own and a state that says which pages they hold; only a run that ends
// with 0 or 1 renames them over the export. A stopped run leaves them for --resume, a crash
// as well, and the export stays as it was until then, byte for byte.
class StagedExport
{
public:
    struct Refusal
    {
        // CannotContinue when the folder holds nothing to continue, WriteError when the files
        // cannot be prepared.
        ExitCode exit_code;
        QString reason;
    };

    // `continues`: what the command line asked to carry on from; its pages are found here.
    StagedExport(std::shared_ptr<const ExportFolder> folder, Continuation::Kind continues,
                 QString domain, const Clock &clock);

    // Before the key is asked for, once the folder is locked: lands what a run that died
    // while renaming its files left, checks that the folder holds what the run continues and
    // readies the partial files. A refusal changes nothing else.
    [[nodiscard]] std::optional<Refusal> prepare();
    // Once the run has its key: the run's start in the folder's record of runs. Best effort,
    // as the record only informs --status.
    void record_start(const QDateTime &started);
    // At the run's very end, whatever the end, with its summary line. A run refused as it could
    // not continue puts the state back byte for byte.
    void record_end(ExitCode code, const QString &summary);
    // A warning to show before the run: a stopped run's files given up for a fresh start, or
    // an earlier run's files landed.
    const QString &notice() const { return m_notice; }
    // Once the key is in hand, for a fresh run: a stopped run's state and partial files are
    // given up. Not in prepare(), so that a run refused on its key keeps what --resume can
    // still finish.
    [[nodiscard]] std::optional<Refusal> discard_leftovers();
    // Once the run's start is recorded, for a retry: the copy of the product file that the
    // retried pages are added to. After the record, so that a copy that fails or is stopped on
    // a large export is a night --status sees.
    [[nodiscard]] std::optional<Refusal> stage_retry() const;
    // Where the engine writes and which pages it fetches.
    RunOptions run_options() const;

    // After each page's write. `run_total`: the pages of the run as the probe found them.
    void record(const StoredPage &page, qint64 run_total);
    // After a run that ended with 0 or 1: the partial files become the export. The reason when
    // that failed (the folder moved or deleted meanwhile, a full disk); the partial files then
    // stay.
    [[nodiscard]] std::optional<QString> commit(ExitCode exit_code);
    // Whether this run's files became the export.
    bool replaced_export() const { return m_replaced; }
    // A warning after a commit that landed the export but could not record it in the state,
    // which the next run then completes.
    const QString &commit_warning() const { return m_commit_warning; }
    // After a stop, a write error or a failed commit: whether the partial files and a state
    // that matches them were kept for --resume. A retry of failed pages leaves the export as
    // it was instead.
    bool keep_after_stop(qint64 run_total);

    // The export as a whole as far as it stands: all pages, those in the product file, those
    // in the error file, the products.
    const ExportState &state() const { return m_state; }

private:
    std::optional<Refusal> finish_interrupted_landing();
    std::optional<Refusal> prepare_run();
    std::optional<Refusal> prepare_resume();
    std::optional<Refusal> prepare_retry();
    std::optional<Refusal> check_state_for(ExportState::Kind kind);
    std::optional<QString> write_state(Durability durability);
    std::optional<QString> write_state_on_disk(Durability durability);
    std::optional<Refusal> check_files_against_state();
    bool partial_files_match(const ExportState &state) const;
    void discard_partial_files() const;

    const std::shared_ptr<const ExportFolder> m_folder;
    const Continuation::Kind m_continues;
    const QString m_domain;
    const Clock &m_clock;
    std::optional<ExportTargets> m_targets;
    ExportState m_state;
    std::optional<ExportState> m_found;
    std::optional<QByteArray> m_found_text;
    QString m_found_error;
    // The runs in this folder as the state records them, this one included.
    ExportState::RunRecord m_runs;
    // What the state file holds of the export; none when there is no file or only the runs.
    std::optional<ExportState> m_on_disk;
    bool m_replaced = false;
    QList<qint64> m_pages_to_fetch;
    QString m_notice;
    QString m_commit_warning;
    // The last state this run wrote, as it stands on disk.
    std::optional<ExportState> m_written_state;
    // Set once the state says the files are being renamed: from then on the next run lands
    // them, and nothing may be given up.
    bool m_landing = false;
    qint64 m_written_back = 0;
    Clock::SteadyTime m_state_written {};
};

inline const QString PARTIAL_SUFFIX = QStringLiteral(".partial");
