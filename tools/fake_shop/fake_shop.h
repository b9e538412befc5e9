#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

// A stand-in for the shop platform's product search endpoint: real HTTPS on 127.0.0.1 with a
// certificate of the test authority, realistic products, and answers scripted per page and
// per attempt. Records every request as it arrived.
namespace fakeshop {

// One scripted answer to one request.
struct Reply
{
    enum class Mode {
        Whole, // status line, headers and body at once (after `delay`)
        Trickle, // body in small chunks, one every `interval`
        Silent, // accepts the request and never answers; stopping the server drops it
        Reset, // announces the body, sends part of it, then drops the connection
        Held, // as Whole, once release_held_replies() was called (at once after that)
        Stepped, // as Trickle, each piece of the body once let_next_piece_go() was called
    };

    int status = 200;
    // Empty: the page's own catalogue answer. Otherwise sent as it stands.
    QByteArray body;
    // Sent as given; empty sends no Content-Type header.
    QByteArray content_type = "application/json";
    Mode mode = Mode::Whole;
    std::chrono::milliseconds delay { 0 };
    std::chrono::milliseconds interval { 0 };
    // Trickle: the body is sent in this many pieces, each after a pause of `interval`.
    int chunks = 8;
    // Non-empty: a redirect to this location (status should be a 3xx).
    QByteArray location;
    // Non-empty: sent as Content-Encoding; the body is then taken as already encoded.
    QByteArray content_encoding;
    // Non-empty: sent as Retry-After.
    QByteArray retry_after;
    // Non-empty: the reason phrase of the status line, byte for byte, control characters
    // included, which no HTTP library sends. The shop then writes the whole answer itself
    // (status line, `content_type` as given, also with CR in it, Content-Length and the body,
    // as in Whole) and closes the connection after it.
    QByteArray reason;
    // 0 or more (Whole and Held only): right behind this answer, on the same connection and
    // in the same TCP segment, that page's catalogue answer follows (200 with a Content-Length),
    // which nobody asked for. The client thus holds it as soon as it holds this answer's end.
    int unasked_page = -1;
    // The unasked answer in a TLS record of its own; else in the one that ends this answer
    // (then the two must fit in one record's 16 KiB).
    bool unasked_in_own_record = true;
};

// A gzip answer that weighs about a thousandth of what it unpacks to: `decoded_bytes` of blanks
// and then "{}", a JSON object when a client can hold it all.
Reply gzip_bomb_reply(qint64 decoded_bytes);

struct ReceivedRequest
{
    QByteArray method;
    QByteArray path;
    QByteArray http_version;
    // Names spelled as sent, duplicates kept in arrival order. Different names come sorted
    // case-insensitively: the HTTP library keeps them in such a map, not in arrival order.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

enum class Certificate {
    Trusted, // issued by the test authority for 127.0.0.1, localhost and www.localhost
    WrongHost, // issued by the test authority for another host name
    ControlName, // issued by it for one name alone, which holds U+202E and ESC[2J
    SelfSigned, // not issued by the test authority
};

// The generated catalogue: `page_count` pages of `products_per_page` products each, seeded.
struct Catalogue
{
    int page_count = 3;
    int products_per_page = 10;
    // Average size of a long description, in bytes; each is between a third and five thirds
    // of it (6000 gives the 2 to 10 KB of a real shop).
    int description_bytes = 200;
    quint32 seed = 1;
    // Chance in percent that a product has an entry in every language. The others, and all
    // products at 0, draw each language by its own chance, so most of them lack a few.
    int complete_percent = 0;
};

// What a rate-limited shop takes: a request that arrives while `limits` others are being
// answered is refused at once with 429.
struct ConcurrencyLimit
{
    // Each in turn for `every` requests arriving, refused ones counted; the last one stays.
    // Empty: no limit.
    QList<int> limits;
    int every = 0;
    // Sent with each refusal as Retry-After when set.
    std::optional<int> retry_after_seconds;
};

class FakeShop
{
public:
    explicit FakeShop(Catalogue catalogue = {}, Certificate certificate = Certificate::Trusted);
    // On a given port; 0 picks a free one, as the other constructor does.
    FakeShop(Catalogue catalogue, Certificate certificate, quint16 port);
    ~FakeShop();
    FakeShop(const FakeShop &) = delete;
    FakeShop &operator=(const FakeShop &) = delete;

    // "127.0.0.1:PORT", as a user would type it in the domain field.
    QString domain() const;
    quint16 port() const;

    // The JSON text put as "resultsNumberPage" into every answer; empty leaves the member out.
    // Defaults to the catalogue's page count.
    void set_results_number_page(const QByteArray &json_value);

    // Answers for the next requests for `page`, one per request, in order; once they are used
    // up the page's catalogue answer is served. The probe asks for page 0 too.
    void script(int page, QList<Reply> replies);

    // Latency added before every answer that has no script of its own, plus a random extra
    // of up to `jitter`, so that parallel answers do not all arrive together.
    void set_latency(std::chrono::milliseconds latency,
                     std::chrono::milliseconds jitter = std::chrono::milliseconds(0));

    // From the next request on; its schedule starts with that request.
    void set_concurrency_limit(ConcurrencyLimit limit);
    // Requests refused by that limit so far.
    int load_refusals() const;
    // The most search requests the shop has held at once, refused ones included.
    int most_requests_at_once() const;

    // From now on a search whose X-API-KEY is not `key` is answered 401, as a shop answers a
    // wrong or withdrawn key; empty, as at first, takes any key.
    void accept_only_key(const QByteArray &key);

    // The exact body the catalogue serves for `page` (with the current "resultsNumberPage").
    QByteArray catalogue_body(int page) const;

    // Lets every Held reply go, those waiting and those to come.
    void release_held_replies();
    // Lets one more piece of a Stepped answer go, the one waiting or the next to come.
    void let_next_piece_go();

    QList<ReceivedRequest> requests() const;
    // TCP connections accepted so far, each counted when the server takes it up.
    int connections_accepted() const;
    // Of those, the ones whose TLS handshake resumed a session of an earlier connection.
    int resumed_handshakes() const;
    // Parts of Trickle and Stepped answers written so far: an answer's headers, then each piece
    // of its body.
    // On the loopback a part counted is already in the client's socket, so a test may let the
    // client's clock leap over the pause that follows it.
    int trickled_parts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Accepts TCP connections on 127.0.0.1 and never says a word: a TLS handshake that stalls.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    QString domain() const;
    // Connections accepted so far: a client counted is in its handshake, waiting.
    int connections_accepted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The test authority's certificate, the only one the tests trust (for SSL_CERT_FILE).
QString test_ca_bundle_path();

// The certificate a shop shows with `certificate`, as a file a client may trust it alone from.
QString certificate_path(Certificate certificate);

// The stand-in shop is on the loopback: no proxy of the machine may come between a client of
// this process and it.
void bypass_proxies();

// bypass_proxies(), and the test authority as the only one this process's client trusts.
void trust_only_the_test_authority();

} // namespace fakeshop
