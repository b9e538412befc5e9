#pragma once

typedef void CURL;

// An answer ends where its length says, and its connection is kept for the next request. Bytes
// already behind the answer were sent before that request, so they answer nothing asked, yet
// libcurl 7.88 reads them as its answer. They lie in the last TLS record read, decrypted and
// left there, as libcurl reads no further than the answer's length, or on the socket still.
class ConnectionLeftovers
{
public:
    // After each read of the transfer, while the connection is its own: libcurl calls its
    // progress callback then, and once more after the last read.
    void note_reads(CURL *curl);
    // Once the transfer is done, while its handle is still in its multi handle.
    bool found(CURL *curl) const;

private:
    bool m_decrypted_unread = false;
};
