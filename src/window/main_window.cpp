/*
 * Builds the main window's form and drives one run after another from it. A click on the start
 * button checks the input, locks the form and starts a new DownloaderThread, whose log and warning
 * lines go into the LogView queue and appear in batches. A run's end arrives at on_finished,
 * directly or by way of on_error, which shows the queued lines, unlocks the form and opens the
 * closing box.
 */
#include "main_window.h"

#include "branding_bar.h"
#include "log_view.h"
#include "style_sheets.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString DEFAULT_KEY;
const QString DEFAULT_DOMAIN = u"sklep.example.com"_s;
const QString EXAMPLE_DOMAIN = u"mojsklep.example.com"_s;

const QString START_TEXT = u"URUCHOM BURZĘ DANYCH \u26A1"_s;
const QString BUSY_TEXT = u"POBIERANIE W TOKU..."_s;

// The same green as the QTextEdit rule in window_style_sheet().
const QColor LOG_COLOUR(0x00, 0xff, 0x41);
const QColor WARNING_COLOUR(0xd6, 0x00, 0xff);
const QColor ERROR_COLOUR(0xff, 0x00, 0x00);

// A run's error message may carry a server's text: the box shows it as typed, never as markup.
void show_box(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    // exec() returns only once the box is closed, but runs an event loop meanwhile: queued signals
    // and timers are still served, so log lines can arrive behind an open box.
    box.exec();
}

} // namespace

MainWindow::MainWindow(RunEnvironment environment)
    : m_environment(environment)
{
    setWindowTitle(u"Velmora API Downloader"_s);
    setGeometry(100, 100, 900, 750);

    auto *central_widget = new QWidget;
    setCentralWidget(central_widget);
    auto *layout = new QVBoxLayout(central_widget);
    layout->setSpacing(15);
    layout->setContentsMargins(25, 25, 25, 25);

    // On the window itself, so that the message boxes it parents take the sheet too.
    setStyleSheet(window_style_sheet());

    const BrandingBar branding = build_branding_bar(this);
    buffer = branding.buffer_left;
    buffer_right = branding.buffer_right;
    movie_left = branding.movie_left;
    movie_right = branding.movie_right;
    // Adding the frame to the layout moves it from the window to central_widget; the devices and
    // movies stay children of the window.
    layout->addWidget(branding.frame);

    auto *title = new QLabel(u"API DOWNLOADER & ANTI-BAN MONITOR"_s);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    // A widget's own sheet outranks its ancestors', so the title gets 18px here, not the 14px of
    // the window's QLabel rule.
    title->setStyleSheet(title_style_sheet());

    layout->addWidget(new QLabel(u"Domena sklepu (np. %1):"_s.arg(DEFAULT_DOMAIN)));
    domain_input = new QLineEdit(DEFAULT_DOMAIN);
    domain_input->setPlaceholderText(u"Wpisz samą domenę, np. %1"_s.arg(EXAMPLE_DOMAIN));
    layout->addWidget(domain_input);

    layout->addWidget(new QLabel(u"X-API-KEY:"_s));
    key_input = new QLineEdit(DEFAULT_KEY);
    key_input->setEchoMode(QLineEdit::Password);
    layout->addWidget(key_input);

    auto *h_layout = new QHBoxLayout;
    h_layout->addWidget(new QLabel(u"Liczba Workerów:"_s));
    workers_spin = new QSpinBox;
    // The spin box keeps its value within this range, so start_download passes the worker count on
    // unchecked.
    workers_spin->setRange(1, 200);
    workers_spin->setValue(20);
    workers_spin->setFixedWidth(100);
    h_layout->addWidget(workers_spin);
    h_layout->addStretch();
    layout->addLayout(h_layout);

    start_btn = new QPushButton(START_TEXT);
    start_btn->setCursor(Qt::PointingHandCursor);
    connect(start_btn, &QPushButton::clicked, this, &MainWindow::start_download);
    layout->addWidget(start_btn);

    layout->addWidget(new QLabel(u"Centrum dowodzenia (Logi):"_s));
    log_area = new QTextEdit;
    log_area->setReadOnly(true);
    layout->addWidget(log_area);
    // Needs no delete: it becomes a child of log_area and goes with it.
    m_log_view = new LogView(log_area);
    connect(m_log_view, &LogView::lines_shown, this, &MainWindow::scroll_logs);
}

void MainWindow::start_download()
{
    const QString domain = domain_input->text().trimmed();
    const QString api_key = key_input->text().trimmed();
    const int num_workers = workers_spin->value();
    // The input is trimmed first, so a field of blanks counts as empty. Returning before ui_lock
    // leaves the form usable and the previous log in place.
    if (domain.isEmpty() || api_key.isEmpty()) {
        show_box(this, QMessageBox::Warning, u"Błąd"_s, u"Podaj domenę i Klucz API!"_s);
        return;
    }

    ui_lock(true);
    m_log_view->clear();
    // reset() hands the previous run to ReleaseWhenFinished, which puts off the deletion if that
    // thread has yet to finish.
    thread.reset(new DownloaderThread(domain, api_key, num_workers, m_environment));
    connect(thread.get(), &DownloaderThread::log_signal, this, &MainWindow::append_log);
    connect(thread.get(), &DownloaderThread::warning_signal, this, &MainWindow::append_warning);
    connect(thread.get(), &DownloaderThread::finished_signal, this, &MainWindow::on_finished);
    connect(thread.get(), &DownloaderThread::error_signal, this, &MainWindow::on_error);
    // Started only after the four connections, so that no early signal is lost.
    thread->start();
}

void MainWindow::append_log(const QString &text)
{
    m_log_view->append(text, LOG_COLOUR);
}

void MainWindow::append_warning(const QString &text)
{
    m_log_view->append(text, WARNING_COLOUR);
}

void MainWindow::scroll_logs()
{
    QScrollBar *bar = log_area->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MainWindow::on_error(const QString &msg)
{
    // Puts the lines leading up to the error on view before the box covers the window.
    m_log_view->show_all();
    show_box(this, QMessageBox::Critical, u"Błąd"_s, msg);
    // The error line stays where it lands: no scroll to the end, unlike the run's own lines.
    m_log_view->append_at_once(u"[ERROR] "_s + msg, ERROR_COLOUR);
    // A failed run therefore shows two boxes in turn, and the form stays locked until the first is
    // closed.
    on_finished();
}

void MainWindow::on_finished()
{
    // The run's end is its last signal: every line it sent is shown before the box opens.
    m_log_view->show_all();
    ui_lock(false);
    show_box(this, QMessageBox::Information, u"Koniec"_s, u"Velmora zakończyła pobieranie."_s);
}

// With the button disabled, a second run cannot be started by a click during the first. The log
// stays enabled for scrolling.
void MainWindow::ui_lock(bool locked)
{
    start_btn->setEnabled(!locked);
    domain_input->setEnabled(!locked);
    key_input->setEnabled(!locked);
    workers_spin->setEnabled(!locked);
    start_btn->setText(locked ? BUSY_TEXT : START_TEXT);
}
