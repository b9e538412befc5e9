/*
 * Asks the shop's search for its page count and for single pages, repeating a request that fails.
 * Both operations post a JSON body through the session's curl handle and have the answer read with
 * the session's parser, so one session can serve only one call at a time. Transport failures and
 * unreadable answers arrive as the same AttemptFailure and are retried alike. The probe makes a
 * fixed number of attempts and waits silently, while a page fetch follows the configured limits
 * and reports its waits.
 */
#include "product_search_client.h"

#include "answer_reading.h"
#include "https_post.h"
#include "worker_session_state.h"

namespace {

constexpr int PROBE_ATTEMPTS = 3;
constexpr std::chrono::seconds PROBE_PAUSE { 2 };

// The fixed part opens two braces and the end closes both: payload(7) ends in "resultsPage": 7}}.
QByteArray payload(qint64 page_number)
{
    return QByteArrayLiteral(R"({"params": {"returnProducts": "active", "resultsPage": )")
        + QByteArray::number(page_number) + "}}";
}

// Reads the answer only when there is one: a transport failure passes through unchanged.
template<typename T>
Outcome<T> read_answer(Outcome<HttpAnswer> answer, simdjson::dom::parser &parser,
                       Outcome<T> (*read)(HttpAnswer, simdjson::dom::parser &))
{
    if (const auto *problem = std::get_if<AttemptFailure>(&answer))
        return *problem;
    return read(std::get<HttpAnswer>(std::move(answer)), parser);
}

QString time_of_day(const Clock &clock)
{
    return clock.local_now().toString(QStringLiteral("HH:mm:ss"));
}

QString success_line(const Clock &clock, qint64 page_number, double duration, qsizetype count)
{
    // QString::number ignores the locale: the separator is always a point.
    return QStringLiteral("[%1] [STRONA %2] SUKCES | Czas: %3s | Prod: %4")
        .arg(time_of_day(clock), QString::number(page_number), QString::number(duration, 'f', 2),
             QString::number(count));
}

} // namespace

ProductSearchClient::ProductSearchClient(QString url, HttpHeaders headers, int max_retries,
                                         int retry_delay_seconds, RunEnvironment environment)
    : m_url(std::move(url))
    , m_headers(std::move(headers))
    , m_max_retries(max_retries)
    , m_retry_delay_seconds(retry_delay_seconds)
    , m_environment(environment)
{ }

CellValue ProductSearchClient::get_total_pages(WorkerSession &session) const
{
    // The count is read from the answer for page 0; the same request serves all the attempts.
    const HttpsRequest request { m_url, m_headers, payload(0), m_environment.probe_timeout };
    for (int attempt = 1; attempt <= PROBE_ATTEMPTS; ++attempt) {
        Outcome<CellValue> count = read_answer(https_post(session.state().curl, request),
                                               session.state().parser, read_page_count);
        if (auto *value = std::get_if<CellValue>(&count))
            return std::move(*value);
        // Follows the last failed attempt as well, so a failed probe spends 3 * 2 = 6 seconds in
        // pauses.
        m_environment.clock->sleep_for(PROBE_PAUSE);
    }
    // interpret_page_count takes -1 as a connection error, which keeps a failed probe apart from a
    // count of 0.
    return qint64(-1);
}

PageResult ProductSearchClient::fetch_page_data(WorkerSession &session, qint64 page_number,
                                                const WarningSink &warn) const
{
    const HttpsRequest request { m_url, m_headers, payload(page_number),
                                 m_environment.page_timeout };
    Clock &clock = *m_environment.clock;
    // Only the returns inside end this loop. The limit is tested after an attempt, so at least one
    // is made; with m_max_retries at 3 there are three attempts and two waits.
    for (int attempt = 1;; ++attempt) {
        const double start_time = clock.wall_seconds();
        Outcome<HttpAnswer> answer = https_post(session.state().curl, request);
        // Taken before the answer is read, so the logged time covers the request but not the
        // parsing.
        const double duration = clock.wall_seconds() - start_time;

        Outcome<QList<ProductRow>> rows
            = read_answer(std::move(answer), session.state().parser, read_page);
        if (auto *page = std::get_if<QList<ProductRow>>(&rows)) {
            // The line must be built before the rows are moved into the result, since it needs
            // their count.
            QString line = success_line(clock, page_number, duration, page->size());
            return { true, std::move(*page), std::move(line) };
        }
        const AttemptFailure &failure = std::get<AttemptFailure>(rows);
        if (attempt >= m_max_retries) {
            return { false,
                     {},
                     QStringLiteral("[%1] [STRONA %2] \u274C PORAŻKA. Błąd: %3")
                         .arg(time_of_day(clock), QString::number(page_number),
                              failure.description) };
        }
        if (warn) {
            // Not every failure carries a status: malformed product data, for one, has none and
            // shows as "N/A".
            const QString status
                = failure.status ? QString::number(*failure.status) : QStringLiteral("N/A");
            warn(QStringLiteral(
                     "[%1] [STRONA %2] \u26A0\uFE0F BŁĄD %3 (Próba %4/%5). BAN? Czekam %6s...")
                     .arg(time_of_day(clock), QString::number(page_number), status,
                          QString::number(attempt), QString::number(m_max_retries),
                          QString::number(m_retry_delay_seconds)));
        }
        clock.sleep_for(std::chrono::seconds(m_retry_delay_seconds));
    }
}
