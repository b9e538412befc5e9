#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the last run left in its folder, in a small text file beside the export: a run under
// way or stopped (its partial files can be continued with --resume), or a run that ended with
// 0 or 1 (its files may be completed with --retry-failed). Sizes tie the state to the files, so
// that files changed by hand or by another program are noticed.
struct ExportState
{
    enum class Kind {
        // No export of a run of ours: the record of the runs alone.
        None,
        Partial,
        Complete,
    };

    // The runs in this folder, for --status: a run is recorded as it starts, with the summary
    // line of its end once it ended. A start without a summary is a run under way or one that
    // died (killed, out of memory, power lost). The summary of the run before stays beside it.
    struct RunRecord
    {
        QDateTime started {};
        QString summary {};
        QString earlier_summary {};
        // When a run's files last replaced the export.
        QDateTime export_replaced {};
    };

    Kind kind = Kind::Partial;
    QString domain;
    qint64 pages_total = 0;
    // Partial: the whole records of the partial files; Complete: the sizes of the export.
    qint64 product_bytes = 0;
    qint64 error_bytes = 0;
    qint64 products = 0;
    // Partial: the pages in either file. Complete: the pages written and failed altogether.
    QList<qint64> written_pages {};
    QList<qint64> failed_pages {};
    // Complete: 0 or 1.
    int exit_code = 0;
    RunRecord runs {};
    // Set while the files are renamed over the export, with the exit code the run ends with:
    // the sizes are then those of the files as they land, and a run that died meanwhile is
    // completed by the next.
    std::optional<int> landing {};
};

inline const QString STATE_FILENAME = QStringLiteral(".velmora-export.state");

QByteArray state_text(const ExportState &state);
// The reason when the text is not a state this program wrote.
struct ParsedState
{
    std::optional<ExportState> state;
    QString error;
};
ParsedState parse_state(const QByteArray &text);

// Why the state cannot describe a run of ours: a page outside the page count, a page listed
// twice or both written and failed, more pages ended than there are (a complete run: other
// than there are). Empty when it holds together.
QString state_contradiction(const ExportState &state);

// "0-41,43,45-99": the pages of a run finish nearly in order, so a list of ranges stays short.
QString page_ranges(QList<qint64> pages);
std::optional<QList<qint64>> parse_page_ranges(const QString &text);
