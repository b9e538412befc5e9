#pragma once

#include "cell_value.h"
#include "http_headers.h"
#include "product_row.h"
#include "run_environment.h"

#include <QThread>

#include <optional>

class ProductSearchClient;
class WorkerSession;
struct PageCount;

inline const QString CSV_FILENAME = QStringLiteral("produkty_pobrane.csv");
inline const QString ERROR_CSV_FILENAME = QStringLiteral("bledy_pobierania.csv");

// One download run on a thread of its own: the page-count probe, the page pool and both
// output files. Serves exactly one run.
class DownloaderThread : public QThread
{
    Q_OBJECT

public:
    DownloaderThread(const QString &domain, const QString &api_key, int num_workers);
    DownloaderThread(const QString &domain, const QString &api_key, int num_workers,
                     RunEnvironment environment);

    const QString url;
    const HttpHeaders headers;
    const int num_workers;
    const int max_retries = 15;
    const int retry_delay = 60;

    CellValue get_total_pages();
    PageResult fetch_page_data(WorkerSession &session, qint64 page_number);

signals:
    void log_signal(const QString &text);
    void warning_signal(const QString &text);
    void finished_signal();
    void error_signal(const QString &text);

protected:
    void run() override;

private:
    ProductSearchClient client() const;
    // Steps from opening the files to closing them; the reason when any of them failed.
    std::optional<QString> write_files(const PageCount &count);

    RunEnvironment m_environment;
};
