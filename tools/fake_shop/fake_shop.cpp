#include "fake_shop.h"

#include "catalogue_generator.h"
#include "connection_pool.h"
#include "request_limiter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;

namespace fakeshop {
namespace {

const char *const SEARCH_PATH = "/api/admin/v7/products/products/search";

// Bodies of big catalogues are made again rather than kept beyond this.
constexpr qsizetype BODY_CACHE_BYTES = qsizetype(64) * 1024 * 1024;

// A client that leaves in the middle of an answer must not kill the process that hosts the
// shop with SIGPIPE.
void ignore_broken_pipes()
{
    static const bool ignored = [] {
        return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    }();
    Q_UNUSED(ignored);
}

QByteArray certificate_file(Certificate certificate, const char *suffix)
{
    const char *name = certificate == Certificate::Trusted ? "server"
        : certificate == Certificate::WrongHost            ? "wronghost"
        : certificate == Certificate::ControlName          ? "controlname"
                                                           : "selfsigned";
    return QByteArray(FAKE_SHOP_CERT_DIR "/") + name + suffix;
}

// The page asked for, read as tolerantly as a real server might: from the request's JSON,
// or from the text when the JSON is broken. -1 when there is none.
int requested_page(const std::string &body)
{
    const QByteArray bytes = QByteArray::fromStdString(body);
    const QJsonValue page = QJsonDocument::fromJson(bytes)
                                .object()
                                .value(QLatin1String("params"))
                                .toObject()
                                .value(QLatin1String("resultsPage"));
    if (page.isDouble())
        return page.toInt(-1);
    static const QRegularExpression pattern(u"\"resultsPage\"\\s*:\\s*(-?\\d+)"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(bytes));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool is_added_by_httplib(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR"
        || name == "LOCAL_PORT";
}

ReceivedRequest received(const httplib::Request &request)
{
    ReceivedRequest result;
    result.method = QByteArray::fromStdString(request.method);
    result.path = QByteArray::fromStdString(request.target);
    result.http_version = QByteArray::fromStdString(request.version);
    for (const auto &[name, value] : request.headers) {
        if (!is_added_by_httplib(name))
            result.headers.append(
                { QByteArray::fromStdString(name), QByteArray::fromStdString(value) });
    }
    result.body = QByteArray::fromStdString(request.body);
    return result;
}

using Body = std::shared_ptr<const QByteArray>;

Reply key_refusal()
{
    Reply refusal;
    refusal.status = 401;
    refusal.body = R"({"errors":{"faultCode":401,"faultString":"Invalid API key"}})";
    return refusal;
}

// httplib writes the standard reason phrases only, so this answer goes onto the connection's
// TLS stream directly. Shutting the socket down after it tells the client that nothing follows,
// and makes httplib's own answer fail unseen.
void write_own_answer(const httplib::Request &request, const Reply &reply, const QByteArray &body)
{
    QByteArray answer
        = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    if (!reply.content_type.isEmpty())
        answer += "Content-Type: " + reply.content_type + "\r\n";
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
        + body;
    auto *ssl = const_cast<SSL *>(request.ssl);
    SSL_write(ssl, answer.constData(), int(answer.size()));
    ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);
}

QByteArray whole_answer(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Corked, the socket sends what it is given only when uncorked, all together: the answer's end
// and what follows it reach the client at once.
void set_corked(const httplib::Request &request, bool corked)
{
    const int value = corked ? 1 : 0;
    ::setsockopt(SSL_get_fd(request.ssl), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

class ShopServer : public httplib::SSLServer
{
public:
    using httplib::SSLServer::SSLServer;

    // httplib listens with a backlog of 5: a burst of a few hundred clients would see
    // connections dropped and retried a second later. Listening again widens the queue.
    bool widen_backlog() { return ::listen(svr_sock_, 1024) == 0; }
};

} // namespace

struct FakeShop::Impl
{
    Impl(Catalogue catalogue_, Certificate certificate)
        : catalogue(catalogue_)
        , server(certificate_file(certificate, ".pem").constData(),
                 certificate_file(certificate, ".key").constData())
        , results_number_page(QByteArray::number(catalogue_.page_count))
    { }

    void start(quint16 wanted_port);
    void stop();
    void serve_search(const httplib::Request &request, httplib::Response &response);
    void refuse_for_load(httplib::Response &response) const;
    void answer(const Reply &reply, int page, const httplib::Request &request,
                httplib::Response &response);
    Body body_for(int page) const;
    // False when the shop stops before `duration` has passed.
    bool wait(std::chrono::milliseconds duration);
    void wait_until_stopped();
    // False when the shop stops first.
    bool wait_until_released();
    // Takes one piece let go by the test; false when the shop stops first.
    bool wait_until_let_go();
    // Called with `mutex` held.
    std::chrono::milliseconds random_jitter();
    // Called with `mutex` held.
    bool key_accepted(const httplib::Request &request) const;
    void count_trickled_part();

    const Catalogue catalogue;
    ShopServer server;
    ConnectionRegistry connections;
    RequestLimiter limiter;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    bool held_released = false;
    int trickled_parts = 0;
    int pieces_let_go = 0;
    std::map<int, QList<Reply>> scripts;
    QList<ReceivedRequest> requests;
    QByteArray results_number_page;
    QByteArray accepted_key;
    std::chrono::milliseconds latency { 0 };
    std::chrono::milliseconds jitter { 0 };
    std::mt19937 jitter_random { 1 };
    mutable std::map<std::pair<int, QByteArray>, Body> body_cache;
    mutable qsizetype cached_bytes = 0;
};

void FakeShop::Impl::start(quint16 wanted_port)
{
    if (!server.is_valid())
        qFatal("fake shop: cannot load its certificates from %s", FAKE_SHOP_CERT_DIR);
    ignore_broken_pipes();
    SSL_CTX_set_info_callback(server.ssl_context(), &ConnectionRegistry::tls_info_callback);
    server.new_task_queue = [this] {
        return new ConnectionPool(connections);
    };
    // A client keeps one connection per worker for a whole run, retry waits of a minute
    // included; httplib's defaults would close it after 5 requests or 5 idle seconds.
    server.set_keep_alive_max_count(1'000'000);
    server.set_keep_alive_timeout(120);
    // Headers and body go out in separate writes; with Nagle's algorithm the body would wait
    // for the client's delayed acknowledgement, some 40 ms per answer.
    server.set_tcp_nodelay(true);

    server.Post(SEARCH_PATH, [this](const httplib::Request &request, httplib::Response &response) {
        serve_search(request, response);
    });
    const auto record_only = [this](const httplib::Request &request, httplib::Response &response) {
        {
            std::lock_guard lock(mutex);
            requests.append(received(request));
        }
        response.status = 404;
    };
    server.Post(".*", record_only);
    server.Get(".*", record_only);

    port = wanted_port;
    if (wanted_port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", wanted_port))
        port = 0;
    if (port <= 0 || !server.widen_backlog())
        qFatal("fake shop: cannot listen on 127.0.0.1:%u", unsigned(wanted_port));
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() does nothing until the server runs, so it must be running before anyone can ask.
    while (!server.is_running())
        std::this_thread::yield();
}

void FakeShop::Impl::stop()
{
    // Connections are cut before pending answers are released, so a silent or trickling
    // answer ends as a dropped connection, not as a last-moment reply.
    server.stop();
    connections.shut_down_all(port);
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    stopped.notify_all();
    thread.join();
}

bool FakeShop::Impl::wait(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, duration, [this] { return stopping; });
}

void FakeShop::Impl::wait_until_stopped()
{
    std::unique_lock lock(mutex);
    stopped.wait(lock, [this] { return stopping; });
}

bool FakeShop::Impl::wait_until_released()
{
    std::unique_lock lock(mutex);
    stopped.wait(lock, [this] { return stopping || held_released; });
    return !stopping;
}

std::chrono::milliseconds FakeShop::Impl::random_jitter()
{
    if (jitter.count() <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(jitter_random() % (std::uint64_t(jitter.count()) + 1));
}

Body FakeShop::Impl::body_for(int page) const
{
    QByteArray number;
    {
        std::lock_guard lock(mutex);
        number = results_number_page;
        const auto cached = body_cache.find({ page, number });
        if (cached != body_cache.end())
            return cached->second;
    }
    auto body = std::make_shared<const QByteArray>(
        catalogue_answer(catalogue, page, number, catalogue_results(catalogue, page)));
    std::lock_guard lock(mutex);
    if (cached_bytes + body->size() <= BODY_CACHE_BYTES
        && body_cache.emplace(std::pair { page, number }, body).second)
        cached_bytes += body->size();
    return body;
}

bool FakeShop::Impl::key_accepted(const httplib::Request &request) const
{
    return accepted_key.isEmpty()
        || QByteArray::fromStdString(request.get_header_value("X-API-KEY")) == accepted_key;
}

void FakeShop::Impl::serve_search(const httplib::Request &request, httplib::Response &response)
{
    const RequestInRoute in_route(limiter);
    const int page = requested_page(request.body);
    Reply reply;
    {
        std::lock_guard lock(mutex);
        requests.append(received(request));
        if (in_route.refused())
            return refuse_for_load(response);
        const auto script = scripts.find(page);
        if (!key_accepted(request))
            reply = key_refusal();
        else if (script != scripts.end() && !script->second.isEmpty())
            reply = script->second.takeFirst();
        else
            reply.delay = latency + random_jitter();
    }
    answer(reply, page, request, response);
}

// At once and without a page's script: a limit refuses before anything else is looked at.
void FakeShop::Impl::refuse_for_load(httplib::Response &response) const
{
    response.status = 429;
    if (const std::optional<int> seconds = limiter.retry_after_seconds())
        response.set_header("Retry-After", std::to_string(*seconds));
    response.set_content(R"({"errors":{"faultCode":429,"faultString":"Too many requests"}})",
                         "application/json");
}

void FakeShop::Impl::answer(const Reply &reply, int page, const httplib::Request &request,
                            httplib::Response &response)
{
    // Whatever a reply was meant to say, a stopping shop only hangs up.
    response.status = 503;
    if (reply.mode == Reply::Mode::Silent) {
        wait_until_stopped();
        return;
    }
    if (reply.mode == Reply::Mode::Held && !wait_until_released())
        return;
    if (!wait(reply.delay))
        return;

    const Body body
        = reply.body.isEmpty() ? body_for(page) : std::make_shared<const QByteArray>(reply.body);
    if (!reply.reason.isEmpty())
        return write_own_answer(request, reply, *body);
    const auto size = std::size_t(body->size());
    const std::string content_type = reply.content_type.toStdString();
    response.status = reply.status;
    if (!reply.location.isEmpty())
        response.set_header("Location", reply.location.toStdString());
    if (!reply.content_encoding.isEmpty())
        response.set_header("Content-Encoding", reply.content_encoding.toStdString());
    if (!reply.retry_after.isEmpty())
        response.set_header("Retry-After", reply.retry_after.toStdString());

    switch (reply.mode) {
    case Reply::Mode::Whole:
    case Reply::Mode::Held:
        if (reply.unasked_page >= 0) {
            const QByteArray unasked = whole_answer(*body_for(reply.unasked_page));
            const bool own_record = reply.unasked_in_own_record;
            response.set_content_provider(
                size, content_type,
                [body, unasked, own_record, &request](std::size_t offset, std::size_t length,
                                                      httplib::DataSink &sink) {
                    // One write is one TLS record, up to its 16 KiB.
                    const QByteArray end = body->sliced(qsizetype(offset), qsizetype(length));
                    const QList<QByteArray> writes
                        = own_record ? QList { end, unasked } : QList { end + unasked };
                    set_corked(request, true);
                    const bool written
                        = std::ranges::all_of(writes, [&sink](const QByteArray &bytes) {
                              return sink.write(bytes.constData(), std::size_t(bytes.size()));
                          });
                    set_corked(request, false);
                    return written;
                });
            break;
        }
        response.set_content_provider(
            size, content_type,
            [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                return sink.write(body->constData() + offset, length);
            });
        break;
    case Reply::Mode::Trickle:
    case Reply::Mode::Stepped: {
        const auto pieces = std::size_t(std::max(reply.chunks, 1));
        const std::size_t piece = std::max<std::size_t>(1, (size + pieces - 1) / pieces);
        response.set_content_provider(
            size, content_type,
            [this, body, piece, interval = reply.interval,
             stepped = reply.mode == Reply::Mode::Stepped](std::size_t offset, std::size_t length,
                                                           httplib::DataSink &sink) {
                // httplib has written the headers before it first asks for the body.
                if (offset == 0)
                    count_trickled_part();
                if (!(stepped ? wait_until_let_go() : wait(interval))
                    || !sink.write(body->constData() + offset, std::min(piece, length)))
                    return false;
                count_trickled_part();
                return true;
            });
        break;
    }
    case Reply::Mode::Reset:
        // Returning false after part of the body makes httplib drop the connection.
        response.set_content_provider(
            size, content_type,
            [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                if (offset == 0 && length > 1)
                    sink.write(body->constData(), length / 2);
                return false;
            });
        break;
    case Reply::Mode::Silent:
        break;
    }
    if (content_type.empty())
        response.headers.erase("Content-Type");
}

FakeShop::FakeShop(Catalogue catalogue, Certificate certificate)
    : FakeShop(catalogue, certificate, 0)
{ }

FakeShop::FakeShop(Catalogue catalogue, Certificate certificate, quint16 port)
    : m_impl(std::make_unique<Impl>(catalogue, certificate))
{
    m_impl->start(port);
}

FakeShop::~FakeShop()
{
    m_impl->stop();
}

QString FakeShop::domain() const
{
    return u"127.0.0.1:%1"_s.arg(port());
}

quint16 FakeShop::port() const
{
    return quint16(m_impl->port);
}

void FakeShop::set_results_number_page(const QByteArray &json_value)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->results_number_page = json_value;
}

void FakeShop::script(int page, QList<Reply> replies)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts[page].append(std::move(replies));
}

void FakeShop::accept_only_key(const QByteArray &key)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->accepted_key = key;
}

void FakeShop::set_latency(std::chrono::milliseconds latency, std::chrono::milliseconds jitter)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->latency = latency;
    m_impl->jitter = jitter;
}

void FakeShop::set_concurrency_limit(ConcurrencyLimit limit)
{
    m_impl->limiter.set(std::move(limit));
}

int FakeShop::load_refusals() const
{
    return m_impl->limiter.refused();
}

int FakeShop::most_requests_at_once() const
{
    return m_impl->limiter.most_at_once();
}

QByteArray FakeShop::catalogue_body(int page) const
{
    return *m_impl->body_for(page);
}

void FakeShop::release_held_replies()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->held_released = true;
    }
    m_impl->stopped.notify_all();
}

QList<ReceivedRequest> FakeShop::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

int FakeShop::connections_accepted() const
{
    return m_impl->connections.accepted();
}

int FakeShop::resumed_handshakes() const
{
    return m_impl->connections.resumed();
}

int FakeShop::trickled_parts() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->trickled_parts;
}

bool FakeShop::Impl::wait_until_let_go()
{
    std::unique_lock lock(mutex);
    stopped.wait(lock, [this] { return stopping || pieces_let_go > 0; });
    if (stopping)
        return false;
    --pieces_let_go;
    return true;
}

void FakeShop::let_next_piece_go()
{
    {
        std::lock_guard lock(m_impl->mutex);
        ++m_impl->pieces_let_go;
    }
    m_impl->stopped.notify_all();
}

void FakeShop::Impl::count_trickled_part()
{
    std::lock_guard lock(mutex);
    ++trickled_parts;
}

QString test_ca_bundle_path()
{
    return QString::fromUtf8(FAKE_SHOP_CERT_DIR "/ca.pem");
}

QString certificate_path(Certificate certificate)
{
    return QString::fromUtf8(certificate_file(certificate, ".pem"));
}

void bypass_proxies()
{
    for (const char *name :
         { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        qunsetenv(name);
}

void trust_only_the_test_authority()
{
    bypass_proxies();
    qputenv("SSL_CERT_FILE", test_ca_bundle_path().toLocal8Bit());
}

} // namespace fakeshop
