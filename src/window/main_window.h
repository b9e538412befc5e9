#pragma once

#include "downloader_thread.h"
#include "release_when_finished.h"
#include "run_environment.h"

#include <QMainWindow>

#include <memory>

class LogView;
class QBuffer;
class QLineEdit;
class QMovie;
class QPushButton;
class QSpinBox;
class QTextEdit;

// The form, the run control and the colour-coded log view. Runs in the GUI thread only;
// a run reaches it through the four signals of its DownloaderThread.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Every run gets `environment`: the production one by default; tests pass a fake clock and
    // short timeouts.
    explicit MainWindow(RunEnvironment environment = {});

    QLineEdit *domain_input = nullptr;
    QLineEdit *key_input = nullptr;
    QSpinBox *workers_spin = nullptr;
    QPushButton *start_btn = nullptr;
    QTextEdit *log_area = nullptr;
    // The latest run; null until the first one starts. A replaced object lives on until its
    // thread has finished.
    std::unique_ptr<DownloaderThread, ReleaseWhenFinished> thread;
    // The branding animation: each movie reads a device of its own over the same bytes.
    QBuffer *buffer = nullptr;
    QBuffer *buffer_right = nullptr;
    QMovie *movie_left = nullptr;
    QMovie *movie_right = nullptr;

public slots:
    void start_download();
    void append_log(const QString &text);
    void append_warning(const QString &text);
    void scroll_logs();
    void on_error(const QString &msg);
    void on_finished();
    void ui_lock(bool locked);

private:
    RunEnvironment m_environment;
    // Over log_area: shows the run's lines in batches, once per turn of the event loop.
    LogView *m_log_view = nullptr;
};
