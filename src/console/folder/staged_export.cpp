#include "staged_export.h"

#include "endpoint.h"
#include "exit_codes.h"
#include "export_files.h"
#include "retry_list.h"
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
bool ends_with_whole_record(const ExportFolder &folder, const QString &name, qint64 size)
{
    constexpr qint64 CHUNK_BYTES = 1 << 20;
    QString error;
    if (size < 2 || folder.read_range(name, size - 2, 2, &error) != "\r\n")
        return false;
    qint64 quotes = 0;
    for (qint64 offset = 0; offset < size; offset += CHUNK_BYTES) {
        const qint64 length = std::min(CHUNK_BYTES, size - offset);
        const std::optional<QByteArray> chunk = folder.read_range(name, offset, length, &error);
        if (!chunk || chunk->size() != length)
            return false;
        quotes += chunk->count('"');
    }
    return quotes % 2 == 0;
}

bool same_shop(const QString &first, const QString &second)
{
    return endpoint_url(first) == endpoint_url(second);
}

QString pages_text(const ExportState &state)
{
    return u"%1 z %2 stron"_s.arg(state.written_pages.size() + state.failed_pages.size())
        .arg(state.pages_total);
}

std::optional<qint64> size_of(const ExportFolder &folder, const QString &name)
{
    QString error;
    return folder.regular_file_size(name, &error);
}

bool staged_exists(const ExportFile &file)
{
    return size_of(file.folder(), file.staged_name()).has_value();
}

} // namespace

StagedExport::StagedExport(std::shared_ptr<const ExportFolder> folder, Continuation::Kind continues,
                           QString domain, const Clock &clock)
    : m_folder(std::move(folder))
    , m_continues(continues)
    , m_domain(std::move(domain))
    , m_clock(clock)
{ }

std::optional<StagedExport::Refusal> StagedExport::prepare()
{
    QString error;
    // Found now rather than after the whole download.
    m_targets = ExportTargets::find(m_folder, PARTIAL_SUFFIX, &error);
    if (!m_targets)
        return cannot_write(error);
    m_found_text = m_folder->read_small_file(STATE_FILENAME, STATE_LIMIT_BYTES, &error);
    if (m_found_text) {
        ParsedState parsed = parse_state(*m_found_text);
        m_found_error = parsed.error;
        if (parsed.state) {
            m_runs = parsed.state->runs;
            m_on_disk = parsed.state;
        }
        if (parsed.state && parsed.state->kind != ExportState::Kind::None)
            m_found = parsed.state;
    } else {
        m_found_error = error;
    }
    if (!m_found_error.isEmpty())
        m_found_error = u"%1: %2"_s.arg(m_folder->file_path(STATE_FILENAME), m_found_error);
    if (auto refusal = finish_interrupted_landing())
        return refusal;
    switch (m_continues) {
    case Continuation::Kind::Fresh:
        return prepare_run();
    case Continuation::Kind::Resume:
        return prepare_resume();
    case Continuation::Kind::Retry:
        return prepare_retry();
    }
    return std::nullopt;
}

// A run that died between its renames left the new product file beside the old error file,
// or both new files with a state that does not say so yet. Every staged file the state
// vouches for is renamed over the export, and the state completed; a folder that does not
// match the state is left to the checks that follow.
std::optional<StagedExport::Refusal> StagedExport::finish_interrupted_landing()
{
    if (!m_found || !m_found->landing)
        return std::nullopt;
    const std::pair<const ExportFile &, qint64> files[] {
        { m_targets->products, m_found->product_bytes },
        { m_targets->errors, m_found->error_bytes },
    };
    for (const auto &[file, size] : files) {
        const bool staged = staged_exists(file);
        if (size_of(file.folder(), staged ? file.staged_name() : file.name()) != size)
            return std::nullopt;
    }
    for (const auto &[file, size] : files) {
        if (!staged_exists(file))
            continue;
        // The dead run may have stopped before its staged files reached the disk.
        if (auto error = file.folder().sync_file(file.staged_name()))
            return cannot_write(*error);
        if (auto error = file.land())
            return cannot_write(*error);
        if (auto error = file.folder().sync())
            return cannot_write(*error);
    }
    ExportState landed = *m_found;
    landed.kind = ExportState::Kind::Complete;
    landed.exit_code = *landed.landing;
    landed.landing.reset();
    if (auto error
        = m_folder->replace_file(STATE_FILENAME, state_text(landed), Durability::PowerLoss))
        return cannot_write(*error);
    m_found = landed;
    m_found_text = state_text(landed);
    m_on_disk = landed;
    m_runs.export_replaced = m_clock.local_now();
    m_notice = u"Poprzednie pobieranie w folderze %1 przerwano w trakcie podmiany plików: "
               u"dokończyłem ją (%2)."_s.arg(m_folder->path(), pages_text(landed));
    return std::nullopt;
}

std::optional<StagedExport::Refusal> StagedExport::prepare_run()
{
    const bool stopped_run_left = m_found && m_found->kind == ExportState::Kind::Partial;
    if (stopped_run_left)
        m_notice = u"W folderze %1 zostało przerwane pobieranie (%2): zaczynam od nowa; "
                   u"--resume by je dokończyło."_s.arg(m_folder->path(), pages_text(*m_found));
    else if (!m_found_error.isEmpty())
        m_notice
            = u"Pomijam nieczytelny stan poprzedniego pobierania (%1) i zaczynam od nowa."_s.arg(
                m_found_error);
    m_state = { .kind = ExportState::Kind::Partial,
                .domain = m_domain,
                .product_bytes = product_header_record().size(),
                .error_bytes = error_header_record().size() };
    return std::nullopt;
}

std::optional<StagedExport::Refusal> StagedExport::discard_leftovers()
{
    if (m_continues != Continuation::Kind::Fresh)
        return std::nullopt;
    // A complete run's state stays until this run has something to put in its place.
    if ((m_found && m_found->kind == ExportState::Kind::Partial) || !m_found_error.isEmpty()) {
        if (auto error = m_folder->remove_file(STATE_FILENAME))
            return cannot_write(*error);
        m_on_disk.reset();
    }
    // A run that crashed leaves its partial files too, perhaps without a state.
    for (const ExportFile *file : { &m_targets->products, &m_targets->errors }) {
        if (auto error = file->discard_staged())
            return cannot_write(*error);
    }
    return std::nullopt;
}

std::optional<StagedExport::Refusal> StagedExport::check_state_for(ExportState::Kind kind)
{
    const QString folder = m_folder->path();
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

bool StagedExport::partial_files_match(const ExportState &state) const
{
    for (const auto &[file, size, header] :
         { std::tuple(&m_targets->products, state.product_bytes, product_header_record()),
           std::tuple(&m_targets->errors, state.error_bytes, error_header_record()) }) {
        QString error;
        const std::optional<qint64> actual
            = file->folder().regular_file_size(file->staged_name(), &error);
        if (!actual || *actual < size || size < header.size())
            return false;
        if (file->folder().read_range(file->staged_name(), 0, header.size(), &error) != header)
            return false;
    }
    return true;
}

std::optional<StagedExport::Refusal> StagedExport::prepare_resume()
{
    if (auto refusal = check_state_for(ExportState::Kind::Partial))
        return refusal;
    m_state = *m_found;
    m_written_state = m_found;
    if (auto refusal = check_files_against_state())
        return refusal;
    // A crash may have left records the state does not count yet: those pages come again.
    for (const auto &[file, size] : { std::pair(&m_targets->products, m_state.product_bytes),
                                      std::pair(&m_targets->errors, m_state.error_bytes) }) {
        if (auto error = file->folder().truncate_file(file->staged_name(), size))
            return cannot_write(*error);
    }
    const QSet<qint64> ended
        = QSet<qint64>(m_state.written_pages.begin(), m_state.written_pages.end())
        + QSet<qint64>(m_state.failed_pages.begin(), m_state.failed_pages.end());
    for (qint64 page = 0; page < m_state.pages_total; ++page) {
        if (!ended.contains(page))
            m_pages_to_fetch.append(page);
    }
    return std::nullopt;
}

std::optional<StagedExport::Refusal> StagedExport::prepare_retry()
{
    const RetryList retry = read_retry_list(*m_targets);
    if (!retry.error.isEmpty())
        return cannot_continue(retry.error);
    if (auto refusal = check_state_for(ExportState::Kind::Complete))
        return refusal;
    m_state = *m_found;
    if (const QString contradiction = state_contradiction(m_state); !contradiction.isEmpty())
        return cannot_continue(u"stan w folderze %1 jest uszkodzony (%2): uruchom pełne "
                               u"pobieranie."_s.arg(m_folder->path(), contradiction));
    if (QSet<qint64>(retry.pages.begin(), retry.pages.end())
        != QSet<qint64>(m_state.failed_pages.begin(), m_state.failed_pages.end()))
        return cannot_continue(
            u"plik %1 wymienia inne strony niż stan pobierania: uruchom "
            u"pełne pobieranie."_s.arg(m_folder->file_path(m_targets->errors.name())));
    for (const auto &[file, size] : { std::pair(&m_targets->products, m_state.product_bytes),
                                      std::pair(&m_targets->errors, m_state.error_bytes) }) {
        const ExportFolder &folder = file->folder();
        const QString path = folder.file_path(file->name());
        QString error;
        const std::optional<qint64> actual = folder.regular_file_size(file->name(), &error);
        if (!actual)
            return cannot_continue(error.isEmpty() ? u"brak pliku %1"_s.arg(path) : error);
        if (*actual != size)
            return cannot_continue(u"plik %1 zmienił się od końca pobierania: ma %2 bajtów "
                                   u"zamiast %3."_s.arg(path)
                                       .arg(*actual)
                                       .arg(size));
        if (!ends_with_whole_record(folder, file->name(), size))
            return cannot_continue(u"plik %1 nie kończy się całym rekordem."_s.arg(path));
    }
    m_pages_to_fetch = retry.pages;
    return std::nullopt;
}

std::optional<StagedExport::Refusal> StagedExport::stage_retry() const
{
    if (m_continues != Continuation::Kind::Retry)
        return std::nullopt;
    const ExportFile &products = m_targets->products;
    if (auto error = products.folder().copy_file(products.name(), products.staged_name())) {
        discard_partial_files();
        return cannot_write(*error);
    }
    return std::nullopt;
}

RunOptions StagedExport::run_options() const
{
    return { .continuation = { .kind = m_continues,
                               .pages = m_pages_to_fetch,
                               .page_count = m_state.pages_total },
             .staged_by_front_end = m_targets };
}

void StagedExport::record(const StoredPage &page, qint64 run_total)
{
    const bool retry = m_continues == Continuation::Kind::Retry;
    if (m_continues == Continuation::Kind::Fresh)
        m_state.pages_total = run_total;
    // The error file of a retry is written anew: it holds the pages that failed again.
    if (retry && page.success)
        m_state.failed_pages.removeOne(page.page);
    if (page.success)
        m_state.written_pages.append(page.page);
    else if (!retry)
        m_state.failed_pages.append(page.page);
    m_state.products += page.products;
    if (page.product_file_bytes - m_written_back >= WRITEBACK_STEP_BYTES) {
        m_targets->products.folder().start_writeback(m_targets->products.staged_name());
        m_written_back = page.product_file_bytes;
    }
    m_state.product_bytes = page.product_file_bytes;
    m_state.error_bytes = page.error_file_bytes;
    if (retry || m_clock.steady_now() - m_state_written < STATE_INTERVAL)
        return;
    // Best effort: what is not recorded is fetched again by --resume.
    if (!write_state(Durability::ProcessCrash))
        m_state_written = m_clock.steady_now();
}

std::optional<QString> StagedExport::commit(ExitCode code)
{
    if (auto moved = m_folder->check_still_at_path())
        return moved;
    // No page came: the shop has no products, and the export stays as it was, as in the
    // window. The engine wrote no file then.
    if (m_continues == Continuation::Kind::Fresh && m_state.pages_total == 0)
        return std::nullopt;
    const int exit_code = int(code);
    m_state.landing = exit_code;
    if (auto failure = write_state(Durability::PowerLoss))
        return failure;
    m_landing = true;
    if (auto failure = m_targets->land())
        return failure;
    m_replaced = true;
    m_runs.export_replaced = m_clock.local_now();
    m_state.kind = ExportState::Kind::Complete;
    m_state.exit_code = exit_code;
    m_state.landing.reset();
    if (auto failure = write_state(Durability::PowerLoss))
        m_commit_warning = u"Eksport zapisano, ale nie stan pobierania (%1): uzupełni go "
                           u"następne uruchomienie."_s.arg(*failure);
    return std::nullopt;
}

void StagedExport::discard_partial_files() const
{
    if (m_targets)
        m_targets->discard_staged();
}

bool StagedExport::keep_after_stop(qint64 run_total)
{
    // The files being renamed belong to the next run, which lands them; a folder moved away
    // holds them where no --resume looks.
    if (m_landing || m_folder->check_still_at_path())
        return false;
    if (m_continues == Continuation::Kind::Retry) {
        discard_partial_files();
        return false;
    }
    if (m_continues == Continuation::Kind::Fresh)
        m_state.pages_total = run_total;
    if (m_state.pages_total <= 0 || !partial_files_match(m_state)) {
        // Stopped before the files were whole headers: nothing worth continuing.
        discard_partial_files();
        if (m_continues == Continuation::Kind::Fresh && m_written_state
            && !m_folder->remove_file(STATE_FILENAME))
            m_on_disk.reset();
        return false;
    }
    m_state.landing.reset();
    if (!write_state(Durability::PowerLoss))
        return true;
    // A full disk: the state written last still matches files that only grew since, and
    // --resume fetches again what it does not count.
    return m_written_state && m_written_state->kind == ExportState::Kind::Partial
        && partial_files_match(*m_written_state);
}

void StagedExport::record_start(const QDateTime &started)
{
    if (!m_runs.summary.isEmpty())
        m_runs.earlier_summary = m_runs.summary;
    m_runs.summary.clear();
    m_runs.started = started;
    (void)write_state_on_disk(Durability::ProcessCrash);
}

void StagedExport::record_end(ExitCode code, const QString &summary)
{
    if (code == ExitCode::CannotContinue) {
        // A retry staged a copy of the export to add to; a refusal leaves nothing of it.
        if (m_continues == Continuation::Kind::Retry)
            discard_partial_files();
        if (m_found_text)
            (void)m_folder->replace_file(STATE_FILENAME, *m_found_text, Durability::ProcessCrash);
        return;
    }
    m_runs.summary = summary;
    (void)write_state_on_disk(Durability::ProcessCrash);
}

std::optional<StagedExport::Refusal> StagedExport::check_files_against_state()
{
    QString damage = state_contradiction(m_state);
    if (damage.isEmpty() && !partial_files_match(m_state))
        damage = u"plików częściowych brak, są krótsze lub nie nasze"_s;
    for (const auto &[file, size] : { std::pair(&m_targets->products, m_state.product_bytes),
                                      std::pair(&m_targets->errors, m_state.error_bytes) }) {
        if (damage.isEmpty() && !ends_with_whole_record(file->folder(), file->staged_name(), size))
            damage = u"zapisany rozmiar pliku %1 nie kończy rekordu"_s.arg(file->staged_name());
    }
    if (damage.isEmpty())
        return std::nullopt;
    return cannot_continue(u"pliki częściowe w folderze %1 nie zgadzają się z zapisanym stanem "
                           u"(%2): uruchom pełne pobieranie."_s.arg(m_folder->path(), damage));
}

std::optional<QString> StagedExport::write_state(Durability durability)
{
    ExportState written = m_state;
    written.runs = m_runs;
    if (auto error = m_folder->replace_file(STATE_FILENAME, state_text(written), durability))
        return error;
    m_written_state = m_state;
    m_on_disk = m_state;
    return std::nullopt;
}

// The export's record as it stands on disk, with the record of runs brought up to date.
std::optional<QString> StagedExport::write_state_on_disk(Durability durability)
{
    ExportState written;
    written.kind = ExportState::Kind::None;
    if (m_on_disk)
        written = *m_on_disk;
    written.runs = m_runs;
    return m_folder->replace_file(STATE_FILENAME, state_text(written), durability);
}
