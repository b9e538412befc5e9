#include "https_post.h"

#include "connection_leftovers.h"
#include "curl_easy.h"
#include "inert_text.h"
#include "redirect_policy.h"
#include "trust_store.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// As common HTTP clients bound them; libcurl's own default is unlimited.
constexpr int MAX_REDIRECTS = 30;
// A JSON reader may read a little past the end of the text (simdjson: 64 bytes); with room for
// it reserved, the body is read where it lies.
constexpr qsizetype READER_ROOM = 64;
// libcurl sends no User-Agent unless told to, and some front ends refuse such requests.
constexpr char USER_AGENT[] = "velmora-downloader/1.0";

struct HeaderListDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// What libcurl's callbacks of one transfer share with the code around it.
struct Transfer
{
    Transfer(CURL *handle, const HttpsRequest &request)
        : curl(handle)
        , clock(*request.clock)
        , silence_limit(request.timeout)
        , answer_limit(request.answer_limit_bytes)
        , stop(request.stop)
        , body(*request.memory)
    { }

    void note_activity() { last_activity = clock.steady_now(); }

    // Judged once a turn of the transfer's loop, begun at `turn`, has read what had arrived by
    // then. The answer's bytes end a silence when they are read, so a clock that leapt while
    // they waited to be read made no silence; bytes of the request, seen to have moved only
    // when the turn is over, end it as of the turn's start, before the server could have them.
    bool silent_at(Clock::SteadyTime turn)
    {
        if (moved) {
            last_activity = std::max(last_activity, turn);
            moved = false;
        }
        silence_exceeded = turn - last_activity >= silence_limit;
        return silence_exceeded;
    }

    CURL *curl;
    Clock &clock;
    std::chrono::milliseconds silence_limit;
    qint64 answer_limit;
    std::stop_token stop;
    Clock::SteadyTime last_activity = clock.steady_now();
    curl_off_t bytes_down = 0;
    curl_off_t bytes_up = 0;
    bool moved = false;
    bool silence_exceeded = false;
    bool stopped = false;
    bool over_answer_limit = false;
    ConnectionLeftovers leftovers;
    std::optional<QString> memory_refusal;
    QByteArray reason_phrase;
    PageBuffer body;
};

// Growing a body of several MB piece by piece would copy it over and over and, while it moves,
// hold it twice; the announced length, when there is one, is reserved at once, in a buffer of
// an earlier page when one fits. A compressed answer announces the compressed length only, so
// its body grows.
void reserve_announced_length(Transfer &transfer)
{
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
        && length > 0)
        transfer.body.reserve(qsizetype(std::min<curl_off_t>(length, transfer.answer_limit))
                              + READER_ROOM);
}

// Left to grow by itself, a QByteArray came to hold its whole doubled capacity resident
// (measured: a 256 MB body, 518 MB peak RSS); grown by reserve(), only what was received is.
void make_room(QByteArray &body, qint64 total, qint64 limit)
{
    if (total <= body.capacity())
        return;
    const qint64 doubled = std::max<qint64>(total, 2 * qint64(body.capacity()));
    body.reserve(qsizetype(std::min(doubled, limit) + READER_ROOM));
}

size_t on_body(char *data, size_t size, size_t count, void *user)
{
    auto &transfer = *static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    QByteArray &body = transfer.body.bytes();
    const qint64 total = body.size() + qint64(bytes);
    if (total > transfer.answer_limit) {
        transfer.over_answer_limit = true;
        return 0;
    }
    if (body.isEmpty())
        reserve_announced_length(transfer);
    transfer.memory_refusal = transfer.body.charge_up_to(total);
    if (transfer.memory_refusal) {
        transfer.stopped = transfer.stop.stop_requested();
        return 0;
    }
    // Waiting for room is no silence of the server's.
    transfer.note_activity();
    make_room(transfer.body.bytes(), total, transfer.answer_limit);
    transfer.body.bytes().append(data, qsizetype(bytes));
    return bytes;
}

size_t on_header(char *data, size_t size, size_t count, void *user)
{
    auto &transfer = *static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    transfer.note_activity();
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        const qsizetype before_code = line.indexOf(' ');
        const qsizetype after_code = before_code < 0 ? -1 : line.indexOf(' ', before_code + 1);
        transfer.reason_phrase = after_code < 0 ? QByteArray() : line.mid(after_code + 1);
    }
    return bytes;
}

// libcurl's low-speed limit is a sliding average, so a long silence after a fast start goes
// unnoticed; the transfer's loop (perform_watching_silence) ends it as soon as no byte has
// moved for the whole limit. libcurl calls this at every turn of that loop.
int on_progress(void *user, curl_off_t, curl_off_t bytes_down, curl_off_t, curl_off_t bytes_up)
{
    auto &transfer = *static_cast<Transfer *>(user);
    if (transfer.stop.stop_requested()) {
        transfer.stopped = true;
        return 1;
    }
    if (bytes_down != transfer.bytes_down || bytes_up != transfer.bytes_up) {
        transfer.bytes_down = bytes_down;
        transfer.bytes_up = bytes_up;
        transfer.moved = true;
    }
    transfer.leftovers.note_reads(transfer.curl);
    return 0;
}

QString seconds_text(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

AttemptFailure failure(const QString &kind, const QString &host, const QString &detail)
{
    const QString where = host.isEmpty() ? QString() : u" (%1)"_s.arg(host);
    return { std::nullopt, u"%1%2: %3"_s.arg(kind, where, detail) };
}

// libcurl would take "https:///api/..." as a URL whose host is "api"; an empty host is a
// domain the user did not give, so it must never reach the resolver.
std::optional<AttemptFailure> url_problem(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return failure(u"nieprawidłowy adres URL"_s, {}, url);
    if (parsed.host().isEmpty())
        return failure(u"nieprawidłowy adres URL"_s, {}, u"brak nazwy domeny w %1"_s.arg(url));
    return std::nullopt;
}

// Control characters, TAB included: no key or media type needs one, and CR or LF would
// let a value start a header of its own.
std::optional<AttemptFailure> header_problem(const HttpHeaders &headers)
{
    for (const auto &[name, value] : headers) {
        for (const QChar c : value) {
            if (c.category() == QChar::Other_Control) {
                const QString code
                    = QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
                const QString detail
                    = u"wartość %1 zawiera znak sterujący U+%2, więc zapytania nie wysłano"_s.arg(
                        name, code);
                return failure(u"nieprawidłowy nagłówek"_s, {}, detail);
            }
        }
    }
    return std::nullopt;
}

// Empty when libcurl ran out of memory; a list holding null when there are no headers.
std::optional<HeaderList> header_list(const HttpHeaders &headers)
{
    HeaderList list;
    for (const auto &[name, value] : headers) {
        // "Name:" with nothing after it tells libcurl to drop the header; "Name;" sends it empty.
        const QByteArray line
            = value.isEmpty() ? name.toUtf8() + ';' : name.toUtf8() + ": " + value.toUtf8();
        curl_slist *longer = curl_slist_append(list.get(), line.constData());
        if (!longer)
            return std::nullopt;
        // Appending returns a new pointer only for the first entry: the head stays.
        if (!list)
            list.reset(longer);
    }
    return list;
}

// One hop of the exchange: where it goes and whether it still carries the body.
struct Hop
{
    QByteArray url;
    bool post = true;
};

// libcurl calls it for each new connection, before its handshake.
CURLcode prepare_tls_context(CURL *, void *ssl_context, void *trust_store)
{
    use_trust_store(static_cast<SSL_CTX *>(ssl_context), static_cast<X509_STORE *>(trust_store));
    return CURLE_OK;
}

void set_options(CURL *curl, const HttpsRequest &request, const Hop &hop, const curl_slist *headers,
                 Transfer &transfer, char *error_buffer)
{
    curl_easy_setopt(curl, CURLOPT_URL, hop.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are ours to follow: libcurl would send the key to any host.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // HTTP/2 would lower-case the header names on the wire.
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (hop.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, prepare_tls_context);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, trust_in_next_transfer(curl, *request.trust));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    // Worker threads must not be hit by the signals of libcurl's resolver timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

QByteArray info_bytes(CURL *curl, CURLINFO info)
{
    const char *text = nullptr;
    curl_easy_getinfo(curl, info, &text);
    return QByteArray(text);
}

QString info_text(CURL *curl, CURLINFO info)
{
    return QString::fromUtf8(info_bytes(curl, info));
}

QString kind_of(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return u"przekroczony czas"_s;
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"nieznana nazwa hosta"_s;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return u"nieznana nazwa serwera proxy"_s;
    case CURLE_COULDNT_CONNECT:
        return u"nie udało się połączyć"_s;
    case CURLE_SSL_CONNECT_ERROR:
        return u"nieudane nawiązanie połączenia TLS"_s;
    case CURLE_PEER_FAILED_VERIFICATION:
        return u"odrzucony certyfikat"_s;
    case CURLE_SSL_CACERT_BADFILE:
        return u"nie da się użyć pliku certyfikatów CA"_s;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return u"zerwane połączenie"_s;
    case CURLE_URL_MALFORMAT:
        return u"nieprawidłowy adres URL"_s;
    case CURLE_BAD_CONTENT_ENCODING:
        return u"nie da się rozpakować odpowiedzi"_s;
    default:
        return u"błąd przesyłania"_s;
    }
}

// A transfer's failure in words: what ended it first, of what our callbacks saw and what
// libcurl reports.
struct TransferFailure
{
    QString kind;
    QString detail;
    bool memory_limit = false;
};

TransferFailure failure_of(CURLcode code, const Transfer &transfer, const char *error_buffer)
{
    if (transfer.stopped)
        return { u"przerwane zapytanie"_s, u"pobieranie zatrzymano"_s };
    if (transfer.silence_exceeded)
        return { u"przekroczony czas"_s,
                 u"nic nie nadeszło przez %1 s"_s.arg(seconds_text(transfer.silence_limit)) };
    if (transfer.over_answer_limit)
        return { u"za duża odpowiedź"_s,
                 u"po rozpakowaniu ponad %1 MiB, limit jednej odpowiedzi"_s.arg(
                     mebibytes_text(transfer.answer_limit)) };
    if (transfer.memory_refusal)
        return { u"limit pamięci"_s, *transfer.memory_refusal, true };
    // libcurl's words may quote what the server sent.
    return { kind_of(code),
             error_buffer[0] ? inert_header_text(error_buffer)
                             : QString::fromUtf8(curl_easy_strerror(code)) };
}

AttemptFailure transport_failure(CURL *curl, CURLcode code, const Transfer &transfer,
                                 const char *error_buffer, const QByteArray &hop_url)
{
    QString host = QUrl(info_text(curl, CURLINFO_EFFECTIVE_URL)).host();
    if (host.isEmpty())
        host = QUrl(QString::fromUtf8(hop_url)).host();
    const TransferFailure failed = failure_of(code, transfer, error_buffer);
    AttemptFailure attempt = failure(failed.kind, host, failed.detail);
    attempt.memory_limit = failed.memory_limit;
    return attempt;
}

HttpAnswer answer_of(CURL *curl, Transfer &transfer)
{
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    HttpAnswer answer;
    answer.status = int(status);
    answer.reason_phrase = std::move(transfer.reason_phrase);
    answer.content_type = info_bytes(curl, CURLINFO_CONTENT_TYPE);
    answer.url = info_text(curl, CURLINFO_EFFECTIVE_URL);
    answer.body = std::move(transfer.body);
    curl_off_t retry_after = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0)
        answer.retry_after = std::chrono::seconds(retry_after);
    return answer;
}

// The options point into this call's frame; they are dropped again before it returns so the
// handle never holds a dangling pointer, and the next request starts from libcurl's defaults.
class OptionsReset
{
public:
    explicit OptionsReset(CURL *curl)
        : m_curl(curl)
    {
        curl_easy_reset(m_curl);
    }
    ~OptionsReset() { curl_easy_reset(m_curl); }
    OptionsReset(const OptionsReset &) = delete;
    OptionsReset &operator=(const OptionsReset &) = delete;

private:
    CURL *m_curl;
};

// What one hop gave: its answer and, when it was a redirect libcurl saw, the target.
struct HopResult
{
    OrFailure<HttpAnswer> answer;
    QString redirect_target;
};

// How long the transfer's loop may sleep: until the silence limit runs out, or a second.
int wait_ms(const Transfer &transfer)
{
    using namespace std::chrono;
    const auto left = transfer.last_activity + transfer.silence_limit - transfer.clock.steady_now();
    return int(std::clamp<milliseconds::rep>(ceil<milliseconds>(left).count(), 0, 1000));
}

// The result of the one transfer on `multi`, once it is done.
CURLcode transfer_result(CURLM *multi)
{
    int left = 0;
    while (const CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            return message->data.result;
    }
    return CURLE_FAILED_INIT;
}

// curl_easy_perform() sleeps up to a second at a time while nothing arrives, so a silence
// would be seen up to a second late and a stop request too; driven through its multi handle,
// the transfer wakes when the silence limit runs out, at once when a stop is requested, and
// when the clock leaps. The silence bounds the connection's set-up too: it is counted from
// the request's start, and no byte of the request or the answer moves before it is done.
CURLcode perform_watching_silence(CurlEasy &easy, Transfer &transfer)
{
    CURLM *multi = easy.multi();
    if (curl_multi_add_handle(multi, easy.get()) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    const auto wake = [multi] {
        curl_multi_wakeup(multi);
    };
    const std::stop_callback wake_on_stop(transfer.stop, wake);
    const Clock::LeapWatch wake_on_leap = transfer.clock.watch_leaps(wake);
    int running = 1;
    CURLMcode code = CURLM_OK;
    while (code == CURLM_OK) {
        const Clock::SteadyTime turn = transfer.clock.steady_now();
        code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK || running == 0 || transfer.silent_at(turn))
            break;
        code = curl_multi_poll(multi, nullptr, 0, wait_ms(transfer), nullptr);
    }
    CURLcode result = code == CURLM_OK ? transfer_result(multi) : CURLE_OUT_OF_MEMORY;
    if (transfer.silence_exceeded)
        result = CURLE_OPERATION_TIMEDOUT;
    // A connection holding bytes nobody asked for is never used again.
    const bool unasked = result == CURLE_OK && transfer.leftovers.found(easy.get());
    curl_multi_remove_handle(multi, easy.get());
    if (unasked)
        easy.drop_connections();
    return result;
}

HopResult send_hop(CurlEasy &easy, const HttpsRequest &request, const Hop &hop,
                   const curl_slist *headers)
{
    CURL *curl = easy.get();
    Transfer transfer(curl, request);
    char error_buffer[CURL_ERROR_SIZE] = {};
    const OptionsReset reset(curl);
    transfer.stopped = transfer.stop.stop_requested();
    if (transfer.stopped)
        return { transport_failure(curl, CURLE_OK, transfer, error_buffer, hop.url), {} };
    set_options(curl, request, hop, headers, transfer, error_buffer);
    const CURLcode code = perform_watching_silence(easy, transfer);
    if (code != CURLE_OK)
        return { transport_failure(curl, code, transfer, error_buffer, hop.url), {} };
    return { answer_of(curl, transfer), info_text(curl, CURLINFO_REDIRECT_URL) };
}

// As libcurl and browsers do it: a 303, and a 301 or 302 after a POST, ask again with GET.
bool keeps_post(int status)
{
    return status != 301 && status != 302 && status != 303;
}

} // namespace

OrFailure<HttpAnswer> https_post(CurlEasy &easy, const HttpsRequest &request)
{
    if (auto problem = url_problem(request.url))
        return *problem;
    if (auto problem = header_problem(request.headers))
        return *problem;
    CURL *curl = easy.get();
    const std::optional<HeaderList> headers = header_list(request.headers);
    if (!curl || !easy.multi() || !headers)
        return failure(u"brak pamięci"_s, {}, u"nie udało się przygotować klienta HTTP"_s);

    const QUrl shop(request.url);
    Hop hop { request.url.toUtf8(), true };
    for (int redirects = 0;; ++redirects) {
        HopResult result = send_hop(easy, request, hop, headers->get());
        const auto *answer = std::get_if<HttpAnswer>(&result.answer);
        if (!answer || result.redirect_target.isEmpty())
            return std::move(result.answer);
        const QUrl target(result.redirect_target);
        if (auto refused = refused_redirect(shop, target))
            return failure(u"odrzucone przekierowanie"_s, shop.host(), *refused);
        if (redirects == MAX_REDIRECTS)
            return failure(u"za dużo przekierowań"_s, shop.host(),
                           u"ponad %1"_s.arg(MAX_REDIRECTS));
        hop = { target.toEncoded(), hop.post && keeps_post(answer->status) };
    }
}
