/*
 * Detects unread bytes on a connection: note_reads() records what OpenSSL has already decrypted,
 * and found() combines that with a peek at the socket.
 */
#include "connection_leftovers.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <sys/socket.h>

void ConnectionLeftovers::note_reads(CURL *curl)
{
    // Another TLS backend's internals are no SSL pointer, so the backend is checked before the
    // cast.
    curl_tlssessioninfo *info = nullptr;
    m_decrypted_unread = curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info
        && info->backend == CURLSSLBACKEND_OPENSSL && info->internals
        && SSL_pending(static_cast<SSL *>(info->internals)) > 0;
}

bool ConnectionLeftovers::found(CURL *curl) const
{
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK
        || socket == CURL_SOCKET_BAD)
        return false;
    char byte = 0;
    // The peek consumes nothing and does not block; 0 (peer closed) and -1 (nothing waiting) both
    // mean no leftovers.
    return m_decrypted_unread || ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}
