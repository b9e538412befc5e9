#pragma once

#include "exit_codes.h"
#include "export_state.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class Clock;

// What a monitor learns of a folder: the verdict and the lines that explain it, the first of
// them in a monitoring plugin's form ("VELMORA-EXPORT OK - ...").
struct FolderStatus
{
    StatusCode code = StatusCode::Unknown;
    QString text;
};

// From the folder's record of runs (none when there is no readable state), whether a run
// holds the folder's lock now, and the time.
FolderStatus folder_status(const std::optional<ExportState::RunRecord> &runs, bool run_under_way,
                           const QDateTime &now, std::optional<std::chrono::seconds> max_age);

// --status: reads the folder (empty: the working directory) without locking or writing
// anything, prints its status on `output_fd` and gives the plugin's exit code.
StatusCode show_folder_status(const QString &output_dir,
                              std::optional<std::chrono::seconds> max_age, const Clock &clock,
                              int output_fd);
