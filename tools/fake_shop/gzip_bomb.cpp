/*
 * Compresses a long run of blanks and a closing "{}" block by block with zlib, so the decoded text
 * is never in memory as a whole, and wraps the result in a reply marked as gzip.
 */
#include "fake_shop.h"

#include <zlib.h>

#include <algorithm>

namespace fakeshop {

Reply gzip_bomb_reply(qint64 decoded_bytes)
{
    constexpr int GZIP_WINDOW_BITS = 15 + 16;
    const QByteArray blanks(qsizetype(64) * 1024, ' ');
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray compressed;
    QByteArray out(qsizetype(256) * 1024, Qt::Uninitialized);
    const auto deflate_some = [&](const char *data, qint64 size, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        stream.avail_in = uInt(size);
        // A completely filled output buffer may mean that more is pending, so deflate() runs again
        // until it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            compressed.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    // The last block may be shorter: 100000 bytes go in as 65536 and 34464.
    for (qint64 left = decoded_bytes; left > 0; left -= blanks.size())
        deflate_some(blanks.constData(), std::min<qint64>(left, blanks.size()), Z_NO_FLUSH);
    deflate_some("{}", 2, Z_FINISH);
    deflateEnd(&stream);

    Reply reply;
    reply.body = compressed;
    reply.content_encoding = "gzip";
    return reply;
}

} // namespace fakeshop
