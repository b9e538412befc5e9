/*
 * Asks the shop for its page count and for single pages of products, trying again after failures.
 * Both paths build one request, post it on the worker's session and pass the answer through
 * read_answer(), which yields either the value or an AttemptFailure. The probe has its own fixed
 * attempts and pause, while a page follows the configured ones and the turn it is given. The run's
 * stop is looked at between steps, and the run's counters record load refusals and waits.
 */
#include "product_search_client.h"

#include "answer_conversion.h"
#include "https_post.h"
#include "run_progress.h"
#include "worker_session.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int PROBE_ATTEMPTS = 3;
constexpr std::chrono::seconds PROBE_PAUSE { 2 };

QByteArray payload(qint64 page_number)
{
    // The literal leaves two braces open, which the end closes: page 3 gives {"params":
    // {"returnProducts": "active", "resultsPage": 3}}.
    return QByteArrayLiteral(R"({"params": {"returnProducts": "active", "resultsPage": )")
        + QByteArray::number(page_number) + "}}";
}

QString time_of_day(const Clock &clock)
{
    return clock.local_now().toString(u"HH:mm:ss"_s);
}

QString success_line(const Clock &clock, qint64 page_number, double duration, qsizetype count)
{
    // QString::number ignores the locale: the separator is always a point.
    return u"[%1] [STRONA %2] SUKCES | Czas: %3s | Prod: %4"_s.arg(
        time_of_day(clock), QString::number(page_number), QString::number(duration, 'f', 2),
        QString::number(count));
}

QString failure_line(const Clock &clock, qint64 page_number, const AttemptFailure &failure)
{
    // All placeholders are filled in one call, so a "%1" inside the description is left as it is.
    return u"[%1] [STRONA %2] \u274C PORAŻKA. Błąd: %3"_s.arg(
        time_of_day(clock), QString::number(page_number), failure.description);
}

// "BAN?" guesses why a server refused; an answer the run had no memory for is not the
// server's doing, and the line says so instead.
QString warning_line(const Clock &clock, qint64 page_number, const AttemptFailure &failure,
                     int attempt, int max_retries, std::chrono::seconds wait)
{
    // A failure without an HTTP status shows N/A in its place.
    const QString status = failure.status ? QString::number(*failure.status) : u"N/A"_s;
    const QString reason = failure.memory_limit ? u"LIMIT PAMIĘCI."_s : u"BAN?"_s;
    return u"[%1] [STRONA %2] \u26A0\uFE0F BŁĄD %3 (Próba %4/%5). %6 Czekam %7s..."_s.arg(
        time_of_day(clock), QString::number(page_number), status, QString::number(attempt),
        QString::number(max_retries), reason, QString::number(wait.count()));
}

// Its cost is paid for before a parser is borrowed, so that a worker holding a parser never
// waits for room: every parser comes back.
template<typename T>
OrFailure<T> read_answer(OrFailure<HttpAnswer> answer, ParserPool &parsers,
                         OrFailure<T> (*read)(ReadableAnswer, ParserPool &))
{
    // A failed post skips the reading and is handed on unchanged, so callers handle transport and
    // content failures alike.
    if (auto *problem = std::get_if<AttemptFailure>(&answer))
        return std::move(*problem);
    OrFailure<ReadableAnswer> readable = readable_answer(std::get<HttpAnswer>(std::move(answer)));
    if (auto *problem = std::get_if<AttemptFailure>(&readable))
        return std::move(*problem);
    return read(std::get<ReadableAnswer>(std::move(readable)), parsers);
}

PageResult interrupted()
{
    return { .end = PageEnd::Interrupted };
}

// The shop is busy rather than the request wrong: a 429, or a 503 that says when to come again.
bool refused_for_load(const OrFailure<HttpAnswer> &answer)
{
    const auto *received = std::get_if<HttpAnswer>(&answer);
    return received
        && (received->status == 429 || (received->status == 503 && received->retry_after));
}

// The answer must hold an HttpAnswer, or std::get throws: call it only once refused_for_load() has
// said yes. A Retry-After of 0 becomes 1 second, 3600 becomes 600, and a 429 without one gives
// nothing.
std::optional<std::chrono::seconds> bounded_retry_after(const OrFailure<HttpAnswer> &answer)
{
    const std::optional<std::chrono::seconds> asked = std::get<HttpAnswer>(answer).retry_after;
    if (!asked)
        return std::nullopt;
    return std::clamp(*asked, SHORTEST_RETRY_AFTER, LONGEST_RETRY_AFTER);
}

} // namespace

ProductSearchClient::ProductSearchClient(QString url, HttpHeaders headers, int max_retries,
                                         int retry_delay_seconds, RunEnvironment environment,
                                         SharedRunState shared)
    : m_url(std::move(url))
    , m_headers(std::move(headers))
    , m_max_retries(max_retries)
    , m_retry_delay_seconds(retry_delay_seconds)
    , m_environment(environment)
    , m_shared(std::move(shared))
{ }

// The request points to the run's memory and trust without owning them, so it must not outlive
// them.
HttpsRequest ProductSearchClient::request(qint64 page_number,
                                          std::chrono::milliseconds timeout) const
{
    HttpsRequest request;
    request.url = m_url;
    request.headers = m_headers;
    request.body = payload(page_number);
    request.timeout = timeout;
    request.clock = m_environment.silence_clock;
    request.answer_limit_bytes = m_environment.answer_limit_bytes;
    request.memory = &m_shared.memory;
    request.trust = &m_shared.trust;
    request.stop = m_shared.stop;
    return request;
}

// Gives the count as received, or -1 when the attempts fail, a refused key ends them or the run is
// stopped. `last_failure` may be null. A success leaves an earlier attempt's failure in it, so
// judge the outcome by the returned value.
CellValue ProductSearchClient::get_total_pages(WorkerSession &session,
                                               AttemptFailure *last_failure) const
{
    const HttpsRequest probe = request(0, m_environment.probe_timeout);
    for (int attempt = 1; attempt <= PROBE_ATTEMPTS && !m_shared.stop.stop_requested(); ++attempt) {
        OrFailure<CellValue> count = read_answer(https_post(session.curl, probe), m_shared.parsers,
                                                 read_results_number_page);
        if (auto *value = std::get_if<CellValue>(&count))
            return std::move(*value);
        const AttemptFailure &failure = std::get<AttemptFailure>(count);
        if (last_failure)
            *last_failure = failure;
        if (m_environment.probe_ends_on_refused_key && is_key_refusal(failure.status))
            break;
        m_environment.clock->sleep_for(PROBE_PAUSE, m_shared.stop);
    }
    return qint64(-1);
}

PageResult ProductSearchClient::fetch_page_data(WorkerSession &session, qint64 page_number,
                                                const WarningSink &warn, const PageTurn &turn) const
{
    const HttpsRequest page = request(page_number, m_environment.page_timeout);
    const Clock &clock = *m_environment.clock;
    // Goes on from earlier turns: with 2 failed attempts behind it and a limit of 3, the page gets
    // one more. The loop has no condition of its own, as each way out is a return.
    for (int attempt = turn.failed_attempts + 1;; ++attempt) {
        const Clock::SteadyTime start_time = clock.steady_now();
        OrFailure<HttpAnswer> answer = https_post(session.curl, page);
        const std::chrono::duration<double> duration = clock.steady_now() - start_time;
        // Comes before the answer is looked at, so that a post that ended after the stop counts as
        // interrupted, whether it succeeded or failed.
        if (m_shared.stop.stop_requested())
            return interrupted();

        std::optional<std::chrono::seconds> asked_wait;
        // Must come before read_answer(), which takes the answer and its Retry-After away.
        if (refused_for_load(answer)) {
            m_shared.counters.load_refused();
            // The refused attempt is not counted: refused on attempt 2, the page goes back with 1
            // failed attempt, and its next turn starts at 2 again.
            if (turn.load_refusal == LoadRefusal::HandBack)
                return { .end = PageEnd::RefusedForLoad,
                         .retry_after = bounded_retry_after(answer),
                         .failed_attempts = attempt - 1 };
            if (turn.load_refusal == LoadRefusal::FailedAttemptHonouringRetryAfter)
                asked_wait = bounded_retry_after(answer);
        }
        // A load refusal that was not handed back goes through here too, and its status makes it
        // an ordinary failed attempt.
        OrFailure<PageRecords> records
            = read_answer(std::move(answer), m_shared.parsers, read_page_records);
        if (auto *read = std::get_if<PageRecords>(&records)) {
            // Until here the buffer still holds what reading cost. It keeps paying for its whole
            // capacity rather than its size, since that is what stays allocated until the records
            // are written.
            read->csv.charge_down_to(read->csv.bytes().capacity());
            QString line = success_line(clock, page_number, duration.count(), read->product_count);
            return { .end = PageEnd::Fetched,
                     .processed_rows = std::move(read->csv),
                     .log_msg = std::move(line),
                     .product_count = read->product_count };
        }
        const AttemptFailure &failure = std::get<AttemptFailure>(records);
        // The limit counts all attempts, the first included, and is checked after one was made:
        // even a limit of 0 allows a single post. The last failure is returned without a warning
        // or a wait.
        if (attempt >= m_max_retries)
            return { .end = PageEnd::Failed, .log_msg = failure_line(clock, page_number, failure) };
        // Without a wait asked for by the shop, the configured delay applies.
        const std::chrono::seconds wait
            = asked_wait.value_or(std::chrono::seconds(m_retry_delay_seconds));
        if (warn)
            warn(warning_line(clock, page_number, failure, attempt, m_max_retries, wait));
        // The warning went out first, so its announced wait is still ahead when it is read.
        wait_before_next_attempt(wait);
        // Keeps a stop that came during the wait from being followed by another post.
        if (m_shared.stop.stop_requested())
            return interrupted();
    }
}

// The two counter calls enclose the sleep and must stay paired, or the run's tally of waiting
// workers would drift.
void ProductSearchClient::wait_before_next_attempt(std::chrono::seconds wait) const
{
    m_shared.counters.wait_started();
    m_environment.clock->sleep_for(wait, m_shared.stop);
    m_shared.counters.wait_ended();
}
