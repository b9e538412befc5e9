/*
 * Builds the bar with the author label between two animated icons. The image bytes go into a
 * QBuffer, a QMovie reads that buffer, and a QLabel shows the movie; this chain is set up once for
 * each side. Buffers and movies belong to the owner, the labels to the frame.
 */
#include "branding_bar.h"

#include "lightning_gif.h"
#include "style_sheets.h"

#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>

using namespace Qt::StringLiterals;

namespace {

QBuffer *open_read_only(const QByteArray &bytes, QObject *owner)
{
    // The bytes are set before opening, because QBuffer ignores setData() while it is open.
    auto *device = new QBuffer(owner);
    device->setData(bytes);
    device->open(QIODevice::ReadOnly);
    return device;
}

// A movie read from a buffer reports an error at each loop wrap and plays on, so its error
// signal is not connected: nothing here is a failure worth showing.
QMovie *movie_over(QBuffer *device, QObject *owner)
{
    auto *movie = new QMovie(owner);
    movie->setDevice(device);
    movie->setCacheMode(QMovie::CacheAll);
    return movie;
}

QLabel *icon_label(QMovie *movie, QFrame *frame)
{
    auto *label = new QLabel(frame);
    // The label does not take ownership of the movie, which is why the movie needs an owner of its
    // own.
    label->setMovie(movie);
    label->setFixedSize(32, 32);
    label->setScaledContents(true);
    return label;
}

} // namespace

BrandingBar build_branding_bar(QWidget *owner)
{
    // fromBase64 skips characters outside its alphabet, so the line breaks in the text do no harm.
    return build_branding_bar(owner, QByteArray::fromBase64(QByteArray(LIGHTNING_GIF_B64)));
}

BrandingBar build_branding_bar(QWidget *owner, const QByteArray &gif_bytes)
{
    BrandingBar bar;
    bar.frame = new QFrame(owner);
    // A sheet without a selector applies to the frame's children too.
    bar.frame->setStyleSheet(bar_style_sheet());
    auto *branding_layout = new QHBoxLayout(bar.frame);
    branding_layout->setContentsMargins(10, 10, 10, 10);

    bar.buffer_left = open_read_only(gif_bytes, owner);
    bar.movie_left = movie_over(bar.buffer_left, owner);
    branding_layout->addWidget(icon_label(bar.movie_left, bar.frame));

    auto *lbl_author = new QLabel(u"Author: Velmora"_s, bar.frame);
    // The window's sheet selects the label by this name.
    lbl_author->setObjectName(u"AuthorLabel"_s);
    lbl_author->setAlignment(Qt::AlignCenter);
    branding_layout->addWidget(lbl_author);

    bar.buffer_right = open_read_only(gif_bytes, owner);
    bar.movie_right = movie_over(bar.buffer_right, owner);
    branding_layout->addWidget(icon_label(bar.movie_right, bar.frame));

    bar.movie_left->start();
    bar.movie_right->start();
    return bar;
}
