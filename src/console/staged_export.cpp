/*
 * Keeps an unfinished export in partial files beside the last finished one and swaps them in by
 * renaming, with a state file that says what the files hold. prepare() reads that state and
 * chooses by mode between starting afresh, continuing and retrying; run_options() then points the
 * run at the partial files and record() takes in each page's outcome. At the end commit() puts the
 * files in place, or keep_after_stop() decides whether --resume can go on from them. m_state
 * follows the current run, while m_on_disk holds what the state file last said about the export,
 * so the two differ between writes.
 */
#include "staged_export.h"

#include "endpoint.h"
#include "exit_codes.h"
#include "export_files.h"
#include "output_folder.h"
#include "stored_page.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// A state file is a few lines and two lists of page ranges.
constexpr qint64 STATE_LIMIT_BYTES = 16 << 20;
// Rewritten as pages arrive, but not more often: a crash loses at most this much of the record,
// and --resume then fetches those pages again.
constexpr std::chrono::seconds STATE_INTERVAL { 1 };
// Written data handed to the disk as the file grows by this much: the fsync before the rename
// would otherwise wait for the whole file at once (1.4 s for 340 MB on the test machine).
constexpr qint64 WRITEBACK_STEP_BYTES = 16 << 20;

// For a folder whose contents rule the run out. record_end() treats this exit code apart and puts
// the state text back as it was found.
StagedExport::Refusal cannot_continue(const QString &reason)
{
    return { ExitCode::CannotContinue, reason };
}

StagedExport::Refusal cannot_write(const QString &reason)
{
    return { ExitCode::WriteError, reason };
}

// Whether the first `size` bytes of a file end with a whole record: a line end outside any
// quoted field, as a quoted field may hold line ends of its own. A quote inside a field is
// doubled, so an even count of quotes before the end puts it outside.
bool ends_with_whole_record(const OutputFolder &folder, const QString &name, qint64 size)
{
    constexpr qint64 CHUNK_BYTES = 1 << 20;
    QString error;
    // A failed read gives an empty optional, which also differs from the line end, so it is
    // refused here too.
    if (size < 2 || read_range(folder, name, size - 2, 2, &error) != "\r\n")
        return false;
    qint64 quotes = 0;
    for (qint64 offset = 0; offset < size; offset += CHUNK_BYTES) {
        const qint64 length = std::min(CHUNK_BYTES, size - offset);
        const std::optional<QByteArray> chunk = read_range(folder, name, offset, length, &error);
        // A short chunk would leave quotes uncounted, so it fails the check like a read error.
        if (!chunk || chunk->size() != length)
            return false;
        quotes += chunk->count('"');
    }
    // `"a""b"` and a line end hold four quotes, so the record is whole; `"a` and a line end hold
    // one, so the cut fell inside a quoted field.
    return quotes % 2 == 0;
}

// Compares the endpoints rather than the text, so two spellings that lead to the same URL are one
// shop.
bool same_shop(const QString &first, const QString &second)
{
    return endpoint_url(first) == endpoint_url(second);
}

// Failed pages count as done: 3 written and 1 failed of 10 read as "4 z 10 stron".
QString pages_text(const ExportState &state)
{
    return u"%1 z %2 stron"_s.arg(state.written_pages.size() + state.failed_pages.size())
        .arg(state.pages_total);
}

} // namespace

StagedExport::StagedExport(const OutputFolder &folder, Mode mode, QString domain,
                           const Clock &clock)
    : m_folder(folder)
    , m_mode(mode)
    , m_domain(std::move(domain))
    , m_clock(clock)
{ }

// Comes before the other methods, which build on the mode's m_state and page list set here.
// Nothing returned means the run may go on.
std::optional<StagedExport::Refusal> StagedExport::prepare(const QList<qint64> &retry_pages)
{
    QString error;
    m_found_text = read_small_file(m_folder, STATE_FILENAME, STATE_LIMIT_BYTES, &error);
    // Reset before parsing, so that an unreadable state leaves m_on_disk claiming no export.
    forget_state_on_disk();
    if (m_found_text) {
        ParsedState parsed = parse_state(*m_found_text);
        m_found_error = parsed.error;
        if (parsed.state) {
            // Taken over even from a state of kind None, which describes no export but still
            // carries the record of earlier runs.
            m_runs = parsed.state->runs;
            m_on_disk = *parsed.state;
        }
        if (parsed.state && parsed.state->kind != ExportState::Kind::None)
            m_found = parsed.state;
    } else {
        m_found_error = error;
    }
    // An empty error has to stay empty: the later checks read any text here as a broken state.
    if (!m_found_error.isEmpty())
        m_found_error = u"%1: %2"_s.arg(m_folder.file_path(STATE_FILENAME), m_found_error);
    // Found now rather than after the whole download.
    for (const QString &name : { CSV_FILENAME, ERROR_CSV_FILENAME }) {
        if (const RenameTarget target = rename_target(m_folder, name); !target.error.isEmpty())
            return cannot_write(target.error);
    }
    switch (m_mode) {
    case Mode::Run:
        return prepare_run();
    case Mode::Resume:
        return prepare_resume();
    case Mode::RetryFailed:
        return prepare_retry(retry_pages);
    }
    return std::nullopt;
}

// Refuses nothing: whatever an earlier run left is at most worth a notice, and discard_leftovers()
// does the deleting.
std::optional<StagedExport::Refusal> StagedExport::prepare_run()
{
    const bool stopped_run_left = m_found && m_found->kind == ExportState::Kind::Partial;
    if (stopped_run_left)
        m_notice = u"W folderze %1 zostało przerwane pobieranie (%2): zaczynam od nowa; "
                   u"--resume by je dokończyło."_s.arg(m_folder.path(), pages_text(*m_found));
    else if (!m_found_error.isEmpty())
        m_notice
            = u"Pomijam nieczytelny stan poprzedniego pobierania (%1) i zaczynam od nowa."_s.arg(
                m_found_error);
    // Sizes start at the two header records, the least partial_files_match_state() accepts. The
    // page total comes later, from record() or keep_after_stop().
    m_state = { .kind = ExportState::Kind::Partial,
                .domain = m_domain,
                .product_bytes = product_header_record().size(),
                .error_bytes = error_header_record().size() };
    return std::nullopt;
}

std::optional<StagedExport::Refusal> StagedExport::discard_leftovers()
{
    // The other modes need the partial files: a resumed run continues them, and a retry has
    // already copied the products into one.
    if (m_mode != Mode::Run)
        return std::nullopt;
    // A complete run's state stays until this run has something to put in its place.
    if ((m_found && m_found->kind == ExportState::Kind::Partial) || !m_found_error.isEmpty()) {
        // The state goes before the files it describes: a crash in between leaves files without a
        // state, not a state vouching for files that are gone.
        if (auto error = remove_file(m_folder, STATE_FILENAME))
            return cannot_write(*error);
        // Otherwise the next write_state_on_disk() would bring the removed state back.
        forget_state_on_disk();
    }
    // A run that crashed leaves its partial files too, perhaps without a state.
    for (const QString &name : { PARTIAL_PRODUCTS_FILENAME, PARTIAL_ERRORS_FILENAME }) {
        if (auto error = remove_file(m_folder, name))
            return cannot_write(*error);
    }
    return std::nullopt;
}

std::optional<StagedExport::Refusal> StagedExport::check_state_for(ExportState::Kind kind)
{
    const QString folder = m_folder.path();
    // Tested before m_found, which is empty for an unreadable state as well and would give the
    // wrong reason.
    if (!m_found_error.isEmpty())
        return cannot_continue(m_found_error);
    if (!m_found && kind == ExportState::Kind::Partial)
        return cannot_continue(
            u"w folderze %1 nie ma przerwanego pobierania: nie ma czego wznawiać."_s.arg(folder));
    if (!m_found)
        return cannot_continue(
            u"w folderze %1 nie ma śladu pobierania zakończonego kodem 0 lub 1 (pliki z innego "
            u"źródła lub starszej wersji): uruchom pełne pobieranie."_s.arg(folder));
    if (m_found->kind == ExportState::Kind::Complete && kind == ExportState::Kind::Partial)
        return cannot_continue(
            u"ostatnie pobieranie w folderze %1 zakończyło się kodem %2: nie "
            u"ma czego wznawiać (strony z błędami ponowi --retry-failed)."_s.arg(folder)
                .arg(m_found->exit_code));
    if (m_found->kind == ExportState::Kind::Partial && kind == ExportState::Kind::Complete)
        return cannot_continue(u"w folderze %1 jest przerwane pobieranie (%2), a pliki są z "
                               u"poprzedniego: dokończ je przez --resume albo uruchom pełne "
                               u"pobieranie."_s.arg(folder, pages_text(*m_found)));
    if (!same_shop(m_found->domain, m_domain))
        return cannot_continue(u"pliki w folderze %1 pochodzą ze sklepu %2, nie %3."_s.arg(
            folder, m_found->domain, m_domain));
    return std::nullopt;
}

bool StagedExport::partial_files_match_state()
{
    for (const auto &[name, size, header] :
         { std::tuple(PARTIAL_PRODUCTS_FILENAME, m_state.product_bytes, product_header_record()),
           std::tuple(PARTIAL_ERRORS_FILENAME, m_state.error_bytes, error_header_record()) }) {
        QString error;
        const std::optional<qint64> actual = regular_file_size(m_folder, name, &error);
        // Longer is fine, as prepare_resume() cuts the surplus: with 5000 bytes recorded, a file
        // of 5400 passes and one of 4900 does not. A recorded size below the header's would cut
        // into the header.
        if (!actual || *actual < size || size < header.size())
            return false;
        if (read_range(m_folder, name, 0, header.size(), &error) != header)
            return false;
    }
    return true;
}

// All checks come before the first truncation, so a refusal for a mismatched state leaves the
// partial files as they were.
std::optional<StagedExport::Refusal> StagedExport::prepare_resume()
{
    if (auto refusal = check_state_for(ExportState::Kind::Partial))
        return refusal;
    m_state = *m_found;
    if (auto refusal = check_files_against_state())
        return refusal;
    // A crash may have left records the state does not count yet: those pages come again.
    if (auto error = truncate_file(m_folder, PARTIAL_PRODUCTS_FILENAME, m_state.product_bytes))
        return cannot_write(*error);
    if (auto error = truncate_file(m_folder, PARTIAL_ERRORS_FILENAME, m_state.error_bytes))
        return cannot_write(*error);
    const QSet<qint64> ended
        = QSet<qint64>(m_state.written_pages.begin(), m_state.written_pages.end())
        + QSet<qint64>(m_state.failed_pages.begin(), m_state.failed_pages.end());
    // Pages count from 0 and failed ones are not asked for again: of 5 pages with 0, 1 and 3
    // written and 2 failed, just page 4 is fetched.
    for (qint64 page = 0; page < m_state.pages_total; ++page) {
        if (!ended.contains(page))
            m_pages_to_fetch.append(page);
    }
    return std::nullopt;
}

std::optional<StagedExport::Refusal> StagedExport::prepare_retry(const QList<qint64> &retry_pages)
{
    if (auto refusal = check_state_for(ExportState::Kind::Complete))
        return refusal;
    m_state = *m_found;
    if (const QString contradiction = state_contradiction(m_state); !contradiction.isEmpty())
        return cannot_continue(u"stan w folderze %1 jest uszkodzony (%2): uruchom pełne "
                               u"pobieranie."_s.arg(m_folder.path(), contradiction));
    // Compared as sets, so neither order nor a page listed twice matters.
    if (QSet<qint64>(retry_pages.begin(), retry_pages.end())
        != QSet<qint64>(m_state.failed_pages.begin(), m_state.failed_pages.end()))
        return cannot_continue(u"plik %1 wymienia inne strony niż stan pobierania: uruchom "
                               u"pełne pobieranie."_s.arg(m_folder.file_path(ERROR_CSV_FILENAME)));
    for (const auto &[link, size] : { std::pair(CSV_FILENAME, m_state.product_bytes),
                                      std::pair(ERROR_CSV_FILENAME, m_state.error_bytes) }) {
        // The file a link leads to is the export the run wrote.
        const QString name = rename_target(m_folder, link).path;
        QString error;
        const std::optional<qint64> actual = regular_file_size(m_folder, name, &error);
        if (!actual)
            return cannot_continue(error.isEmpty() ? u"brak pliku %1"_s.arg(name) : error);
        // Exact, unlike for a resumed run: a finished export has no surplus to cut, so any other
        // size means it was changed afterwards.
        if (*actual != size)
            return cannot_continue(u"plik %1 zmienił się od końca pobierania: ma %2 bajtów "
                                   u"zamiast %3."_s.arg(m_folder.file_path(name))
                                       .arg(*actual)
                                       .arg(size));
        if (!ends_with_whole_record(m_folder, name, size))
            return cannot_continue(
                u"plik %1 nie kończy się całym rekordem."_s.arg(m_folder.file_path(name)));
    }
    // The retry appends to a copy, so the export stays whole until commit() renames over it. The
    // error file is not copied, as it starts anew.
    if (auto error = copy_file(m_folder, rename_target(m_folder, CSV_FILENAME).path,
                               PARTIAL_PRODUCTS_FILENAME))
        return cannot_write(*error);
    m_pages_to_fetch = retry_pages;
    return std::nullopt;
}

RunOptions StagedExport::run_options(const QString &output_dir) const
{
    RunOptions options { .output_dir = output_dir,
                         .product_file_name = PARTIAL_PRODUCTS_FILENAME,
                         .error_file_name = PARTIAL_ERRORS_FILENAME,
                         .retry_pages = {},
                         .resumed_pages = {} };
    if (m_mode == Mode::Resume) {
        options.resumed_pages = m_pages_to_fetch;
        // The total of the whole export, not the number of pages left to fetch.
        options.resumed_page_count = m_state.pages_total;
    }
    if (m_mode == Mode::RetryFailed)
        options.retry_pages = m_pages_to_fetch;
    return options;
}

void StagedExport::record(const StoredPage &page, qint64 run_total)
{
    // The other modes keep the total from the state they continue.
    if (m_mode == Mode::Run)
        m_state.pages_total = run_total;
    // With pages 4 and 9 failed before, a success of 4 moves it to the written pages; a new
    // failure of 9 changes nothing, as it is listed already and appending would double it.
    if (m_mode == Mode::RetryFailed) {
        // The error file is written anew: it holds the pages that failed again.
        if (page.success)
            m_state.failed_pages.removeOne(page.page);
    }
    if (page.success)
        m_state.written_pages.append(page.page);
    else if (m_mode != Mode::RetryFailed)
        m_state.failed_pages.append(page.page);
    m_state.products += page.products;
    if (page.product_file_bytes - m_written_back >= WRITEBACK_STEP_BYTES) {
        start_writeback(m_folder, PARTIAL_PRODUCTS_FILENAME);
        m_written_back = page.product_file_bytes;
    }
    // Sizes move together with the page lists, so a state written from here cuts the files just
    // after the pages it counts.
    m_state.product_bytes = page.product_file_bytes;
    m_state.error_bytes = page.error_file_bytes;
    // A retry leaves the state alone, since it still describes the export in place. Otherwise the
    // time moves on only after a successful write, so a failed one is tried again with the next
    // page.
    if (m_mode == Mode::RetryFailed || m_clock.steady_now() - m_state_written < STATE_INTERVAL)
        return;
    // Best effort: what is not recorded is fetched again by --resume.
    if (!write_state(Durability::ProcessCrash))
        m_state_written = m_clock.steady_now();
}

// The order matters: final counts, file contents, renames, folder, and last the state that calls
// the export complete. Returns the failure, or nothing on success.
std::optional<QString> StagedExport::commit(ExitCode exit_code)
{
    if (m_folder.removed())
        return u"folder %1 usunięto w trakcie pobierania: plików nie zapisano."_s.arg(
            m_folder.path());
    // A retry's m_state is already of kind Complete but has the new sizes, which would not fit the
    // files before the renames.
    if (m_mode != Mode::RetryFailed) {
        if (auto failure = write_state(Durability::ProcessCrash))
            return failure;
    }
    // Both files reach the disk before either is renamed, or a power loss could leave the export's
    // name on missing data.
    for (const QString &name : { PARTIAL_PRODUCTS_FILENAME, PARTIAL_ERRORS_FILENAME }) {
        if (auto failure = sync_file(m_folder, name))
            return failure;
    }
    for (const auto &[from, to] : { std::pair(PARTIAL_PRODUCTS_FILENAME, CSV_FILENAME),
                                    std::pair(PARTIAL_ERRORS_FILENAME, ERROR_CSV_FILENAME) }) {
        const RenameTarget target = rename_target(m_folder, to);
        if (!target.error.isEmpty())
            return target.error;
        if (auto failure = rename_file(m_folder, from, target.path))
            return failure;
        // Set after the first rename: from there the old export is no longer intact, even if the
        // second one fails.
        m_replaced = true;
    }
    if (auto failure = m_folder.sync())
        return failure;
    m_state.kind = ExportState::Kind::Complete;
    m_state.exit_code = int(exit_code);
    m_runs.export_replaced = m_clock.local_now();
    return write_state(Durability::PowerLoss);
}

// True when --resume can pick the run up from what is left in the folder.
bool StagedExport::keep_after_stop(qint64 run_total)
{
    // A stopped retry is not resumed: the export and its state are untouched, so it can simply be
    // started again.
    if (m_mode == Mode::RetryFailed) {
        for (const QString &name : { PARTIAL_PRODUCTS_FILENAME, PARTIAL_ERRORS_FILENAME })
            (void)remove_file(m_folder, name);
        return false;
    }
    if (m_mode == Mode::Run)
        m_state.pages_total = run_total;
    if (m_state.pages_total <= 0 || !partial_files_match_state()) {
        // Stopped before the files were whole headers: nothing worth continuing.
        for (const QString &name : { PARTIAL_PRODUCTS_FILENAME, PARTIAL_ERRORS_FILENAME })
            (void)remove_file(m_folder, name);
        // The state is removed only if this run wrote one; otherwise it may be that of a finished
        // export, which still holds.
        if (m_mode == Mode::Run && m_state_written != Clock::SteadyTime {}
            && !remove_file(m_folder, STATE_FILENAME))
            forget_state_on_disk();
        return false;
    }
    // On a full disk the new state cannot be written, but the last one still vouches for the
    // start of the partial files, which --resume cuts them back to.
    return !write_state(Durability::PowerLoss) || m_on_disk.kind == ExportState::Kind::Partial;
}

void StagedExport::record_start(const QDateTime &started)
{
    // A run that crashed left no summary, so the earlier one is kept instead of being overwritten
    // with nothing.
    if (!m_runs.summary.isEmpty())
        m_runs.earlier_summary = m_runs.summary;
    m_runs.summary.clear();
    m_runs.started = started;
    (void)write_state_on_disk(Durability::ProcessCrash);
}

void StagedExport::record_end(ExitCode code, const QString &summary)
{
    if (code == ExitCode::CannotContinue) {
        if (m_found_text)
            (void)replace_file(m_folder, STATE_FILENAME, *m_found_text, Durability::ProcessCrash);
        return;
    }
    m_runs.summary = summary;
    (void)write_state_on_disk(Durability::ProcessCrash);
}

// The first damage found is the one reported. The quote count comes last because it reads the
// whole recorded length of each file.
std::optional<StagedExport::Refusal> StagedExport::check_files_against_state()
{
    QString damage = state_contradiction(m_state);
    if (damage.isEmpty() && !partial_files_match_state())
        damage = u"plików częściowych brak, są krótsze lub nie nasze"_s;
    for (const auto &[name, size] : { std::pair(PARTIAL_PRODUCTS_FILENAME, m_state.product_bytes),
                                      std::pair(PARTIAL_ERRORS_FILENAME, m_state.error_bytes) }) {
        if (damage.isEmpty() && !ends_with_whole_record(m_folder, name, size))
            damage = u"zapisany rozmiar pliku %1 nie kończy rekordu"_s.arg(name);
    }
    if (damage.isEmpty())
        return std::nullopt;
    return cannot_continue(u"pliki częściowe w folderze %1 nie zgadzają się z zapisanym stanem "
                           u"(%2): uruchom pełne pobieranie."_s.arg(m_folder.path(), damage));
}

std::optional<QString> StagedExport::write_state(Durability durability)
{
    ExportState written = m_state;
    written.runs = m_runs;
    if (auto error = replace_file(m_folder, STATE_FILENAME, state_text(written), durability))
        return error;
    // Follows the successful write, as keep_after_stop() relies on it when a later write fails.
    m_on_disk = m_state;
    return std::nullopt;
}

// Updates the record of runs alone: m_state may count pages that the state file does not vouch for
// yet.
std::optional<QString> StagedExport::write_state_on_disk(Durability durability)
{
    ExportState written = m_on_disk;
    written.runs = m_runs;
    return replace_file(m_folder, STATE_FILENAME, state_text(written), durability);
}

void StagedExport::forget_state_on_disk()
{
    m_on_disk = ExportState();
    m_on_disk.kind = ExportState::Kind::None;
}
