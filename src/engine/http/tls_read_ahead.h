#pragma once

#include <cstdint>
#include <optional>

typedef void CURL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// Without read-ahead OpenSSL asks the socket twice for each record, for its header and then
// for its body: about 220 receives for a 1.8 MB answer. With it, one receive takes in what has
// arrived, up to a buffer's worth.
void read_records_ahead(SSL_CTX *context);

// libcurl 7.88 reads a connection again only when its socket is readable or OpenSSL holds
// decrypted bytes not yet handed on (SSL_pending). Records read ahead count for neither, so the
// last records of an answer could wait for bytes that never come. Asked after each turn of a
// transfer's loop, this makes libcurl read them at its next turn.
class HeldRecords
{
public:
    explicit HeldRecords(CURL *curl)
        : m_curl(curl)
    { }

    // True when libcurl will read at its next turn, which must then not wait for the socket.
    bool prompt_reading();

private:
    // How far OpenSSL has read on the connection.
    struct Progress
    {
        SSL *tls = nullptr;
        std::uint64_t records_begun = 0;
        std::uint64_t bytes_received = 0;
        bool operator==(const Progress &) const = default;
    };

    CURL *m_curl;
    std::optional<Progress> m_prompted_at;
};
