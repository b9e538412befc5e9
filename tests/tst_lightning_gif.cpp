/*
 * Checks a GIF file's header, looping, frame timing and geometry, and that its base64 text decodes
 * to exactly the same bytes. GifReader walks the bytes once with a cursor and fills a GifFile;
 * every read goes through take, which moves the cursor. After the first failure reads yield empty
 * or zero, so the walk winds down and read returns the error along with the frames gathered so
 * far.
 */
#include "lightning_gif.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

// One image with the graphic control extension that came before it. A delay or transparent index
// of -1 means there was none, since the values read from the file are never negative.
struct GifFrame
{
    bool has_control_extension = false;
    int control_flags = 0;
    int delay_cs = -1;
    int transparent_index = -1;
    QRect descriptor;
};
// Lets a GifFrame travel through a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(GifFrame)

namespace {

struct GifFile
{
    QByteArray signature;
    QSize screen;
    int screen_flags = 0;
    // Empty when no loop block was found, which keeps that case apart from 0, loop forever.
    std::optional<int> loop_count;
    QList<GifFrame> frames;
    bool ends_at_trailer = false;
    QString error;
};

// Walks the GIF's blocks as a decoder does, without decoding the image data.
class GifReader
{
public:
    explicit GifReader(const QByteArray &bytes)
        : m_bytes(bytes)
    { }

    GifFile read()
    {
        GifFile gif;
        gif.signature = take(6);
        // Read in its own statement because the order in which function arguments are evaluated is
        // unspecified, and width and height could swap.
        const int width = word();
        gif.screen = QSize(width, word());
        gif.screen_flags = byte();
        take(2);
        // The low three bits n stand for 2 << n colours of three bytes each: n = 4 gives 32
        // colours, 96 bytes to skip.
        if (gif.screen_flags & 0x80)
            take(3 * (qsizetype(2) << (gif.screen_flags & 7)));
        // The frame the next image descriptor belongs to; has_control_extension tells whether a
        // graphic control extension came before it.
        GifFrame pending;
        while (m_ok) {
            const int introducer = byte();
            if (introducer == 0x21) {
                read_extension(gif, pending);
            } else if (introducer == 0x2c) {
                gif.frames.append(read_image(pending));
                // A control extension applies to one image only; without this reset the next image
                // would inherit it.
                pending = GifFrame {};
            } else if (introducer == 0x3b) {
                // Bytes after the trailer leave this false without setting an error.
                gif.ends_at_trailer = m_pos == m_bytes.size();
                return gif;
            } else {
                // Input that ends without a trailer lands here too, since byte then returns 0, but
                // fail keeps the earlier truncation message.
                fail(u"unknown block 0x%1"_s.arg(introducer, 0, 16));
            }
        }
        gif.error = m_error;
        return gif;
    }

private:
    void read_extension(GifFile &gif, GifFrame &pending)
    {
        const int label = byte();
        // Read before the label is looked at, so that extensions of no interest are skipped whole.
        const QList<QByteArray> blocks = sub_blocks();
        if (label == 0xf9) {
            if (pending.has_control_extension || blocks.size() != 1 || blocks[0].size() != 4)
                return fail(u"misplaced or malformed graphic control extension"_s);
            GifFrame frame;
            frame.has_control_extension = true;
            frame.control_flags = quint8(blocks[0][0]);
            // Low byte first: 0x2c 0x01 gives 44 + 256 = 300. The quint8 casts keep bytes from
            // 0x80 up from turning negative where char is signed.
            frame.delay_cs = quint8(blocks[0][1]) | quint8(blocks[0][2]) << 8;
            frame.transparent_index = quint8(blocks[0][3]);
            pending = frame;
        } else if (label == 0xff && blocks.size() == 2 && blocks[0] == "NETSCAPE2.0"
                   && blocks[1].size() == 3 && blocks[1][0] == 1) {
            gif.loop_count = quint8(blocks[1][1]) | quint8(blocks[1][2]) << 8;
        }
    }

    GifFrame read_image(GifFrame frame)
    {
        const int left = word();
        const int top = word();
        const int width = word();
        frame.descriptor = QRect(left, top, width, word());
        const int flags = byte();
        if (flags & 0x80)
            take(3 * (qsizetype(2) << (flags & 7)));
        byte(); // LZW minimum code size
        if (sub_blocks().isEmpty())
            fail(u"image without data"_s);
        return frame;
    }

    QList<QByteArray> sub_blocks()
    {
        QList<QByteArray> blocks;
        // A zero size ends the list, and so does a failed read.
        for (int size = byte(); m_ok && size > 0; size = byte())
            blocks.append(take(size));
        return blocks;
    }

    QByteArray take(qsizetype count)
    {
        if (!m_ok || m_pos + count > m_bytes.size()) {
            fail(u"truncated at byte %1"_s.arg(m_pos));
            return {};
        }
        m_pos += count;
        return m_bytes.mid(m_pos - count, count);
    }

    int byte()
    {
        const QByteArray one = take(1);
        // A 0 may be a real byte or a failed read; only m_ok tells them apart.
        return one.isEmpty() ? 0 : quint8(one[0]);
    }

    int word()
    {
        // Kept apart from the next read because the operands of | have no fixed order.
        const int low = byte();
        return low | byte() << 8;
    }

    void fail(const QString &message)
    {
        // Later failures are consequences of the first, so only its message is kept.
        if (m_ok)
            m_error = message;
        m_ok = false;
    }

    QByteArray m_bytes;
    qsizetype m_pos = 0;
    bool m_ok = true;
    QString m_error;
};

QByteArray asset_bytes()
{
    QFile file(QString::fromUtf8(LIGHTNING_GIF_PATH));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLightningGif : public QObject
{
    Q_OBJECT

private slots:
    void file_is_a_looping_32_by_32_gif89a()
    {
        const GifFile gif = GifReader(asset_bytes()).read();
        QCOMPARE(gif.error, QString());
        QCOMPARE(gif.signature, QByteArray("GIF89a"));
        QCOMPARE(gif.screen, QSize(32, 32));
        QVERIFY2(gif.screen_flags & 0x80, "no global colour table");
        QCOMPARE(gif.loop_count, std::optional<int>(0));
        QVERIFY2(gif.frames.size() >= 2, "a single frame does not flicker");
        QVERIFY(gif.ends_at_trailer);
    }

    void every_frame_data()
    {
        QTest::addColumn<GifFrame>("frame");
        const GifFile gif = GifReader(asset_bytes()).read();
        for (qsizetype i = 0; i < gif.frames.size(); ++i)
            QTest::addRow("frame %lld", qlonglong(i)) << gif.frames[i];
    }

    void every_frame()
    {
        QFETCH(GifFrame, frame);
        QVERIFY(frame.has_control_extension);
        // The unit is a hundredth of a second, so each frame lasts 0.48 s.
        QCOMPARE(frame.delay_cs, 48);
        QVERIFY2(frame.control_flags & 1, "transparent colour flag not set");
        QCOMPARE(frame.transparent_index, 0);
        QCOMPARE(frame.descriptor, QRect(0, 0, 32, 32));
    }

    void base64_text_decodes_to_the_file()
    {
        const QByteArray text(LIGHTNING_GIF_B64);
        QVERIFY(text.startsWith('\n'));
        QVERIFY(text.endsWith('\n'));
        // The newlines at both ends account for two, so a third proves that the text is broken
        // into lines.
        QVERIFY(text.count('\n') > 2);
        const QByteArray standard_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789+/=\n");
        // Checked apart from the decoding, because fromBase64 by default skips characters outside
        // its alphabet, newlines included, and would not report a stray one.
        for (const char c : text)
            QVERIFY2(standard_alphabet.contains(c), qPrintable(QString(QLatin1Char(c))));
        const QByteArray file = asset_bytes();
        QVERIFY(!file.isEmpty());
        QCOMPARE(QByteArray::fromBase64(text), file);
    }
};

VELMORA_TEST_MAIN(TestLightningGif, QCoreApplication)
#include "tst_lightning_gif.moc"
