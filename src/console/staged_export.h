#pragma once

#include "clock.h"
#include "exit_codes.h"
#include "export_state.h"
#include "folder_files.h"
#include "run_options.h"

#include <QList>
#include <QString>

#include <optional>

class OutputFolder;
struct StoredPage;

// The files of one console run, staged beside the last export: the run writes partial files
// under names of their own and a state that says which pages they hold; only a run that ends
// with 0 or 1 renames them over the export. A stopped run leaves them for --resume, a crash
// as well, and the export stays as it was until then, byte for byte.
class StagedExport
{
public:
    enum class Mode {
        Run,
        Resume,
        RetryFailed,
    };

    struct Refusal
    {
        // CannotContinue when the folder holds nothing to continue, WriteError when the files
        // cannot be prepared.
        ExitCode exit_code;
        QString reason;
    };

    StagedExport(const OutputFolder &folder, Mode mode, QString domain, const Clock &clock);

    // Before the key is asked for, once the folder is locked: checks that the folder holds
    // what the mode continues and readies the partial files. A refusal changes nothing.
    // `retry_pages`: the pages of the error file, for RetryFailed.
    [[nodiscard]] std::optional<Refusal> prepare(const QList<qint64> &retry_pages = {});
    // Once prepared: the run's start in the folder's record of runs. Best effort, as the record
    // only informs --status.
    void record_start(const QDateTime &started);
    // At the run's very end, whatever the end, with its summary line. A run refused as it could
    // not continue puts the state back byte for byte.
    void record_end(ExitCode code, const QString &summary);
    // A warning to show before the run: a stopped run's files given up for a fresh start.
    const QString &notice() const { return m_notice; }
    // Once the key is in hand, for a fresh run: a stopped run's state and partial files are
    // given up. Not in prepare(), so that a run refused on its key keeps what --resume can
    // still finish.
    [[nodiscard]] std::optional<Refusal> discard_leftovers();
    // Where the engine writes and which pages it fetches.
    RunOptions run_options(const QString &output_dir) const;

    // After each page's write. `run_total`: the pages of the run as the probe found them.
    void record(const StoredPage &page, qint64 run_total);
    // After a run that ended with 0 or 1: the partial files become the export. The reason when
    // that failed (the folder deleted meanwhile, a full disk); the partial files then stay.
    [[nodiscard]] std::optional<QString> commit(ExitCode exit_code);
    // Whether this run's files became the export.
    bool replaced_export() const { return m_replaced; }
    // After a stop or a write error: whether the partial files and a state that vouches for
    // them were kept for --resume (the state last written when a new one cannot be). A retry of
    // failed pages leaves the export as it was instead.
    bool keep_after_stop(qint64 run_total);

    // The export as a whole as far as it stands: all pages, those in the product file, those
    // in the error file, the products.
    const ExportState &state() const { return m_state; }

private:
    std::optional<Refusal> prepare_run();
    std::optional<Refusal> prepare_resume();
    std::optional<Refusal> prepare_retry(const QList<qint64> &retry_pages);
    std::optional<Refusal> check_state_for(ExportState::Kind kind);
    std::optional<QString> write_state(Durability durability);
    std::optional<QString> write_state_on_disk(Durability durability);
    void forget_state_on_disk();
    bool partial_files_match_state();
    std::optional<Refusal> check_files_against_state();

    const OutputFolder &m_folder;
    const Mode m_mode;
    const QString m_domain;
    const Clock &m_clock;
    ExportState m_state;
    // What the state file holds of the export, and the runs it records.
    ExportState m_on_disk;
    ExportState::RunRecord m_runs;
    std::optional<ExportState> m_found;
    std::optional<QByteArray> m_found_text;
    QString m_found_error;
    QList<qint64> m_pages_to_fetch;
    QString m_notice;
    Clock::SteadyTime m_state_written {};
    qint64 m_written_back = 0;
    bool m_replaced = false;
};

inline const QString PARTIAL_PRODUCTS_FILENAME = QStringLiteral(".produkty_pobrane.csv.partial");
inline const QString PARTIAL_ERRORS_FILENAME = QStringLiteral(".bledy_pobierania.csv.partial");
