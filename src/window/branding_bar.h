#pragma once

class QBuffer;
class QByteArray;
class QFrame;
class QMovie;
class QWidget;

// The bar above the title: the author label between two looping lightning icons.
// Each movie reads a device of its own over the same bytes: two movies sharing one open
// QBuffer move its position under each other, and the second one shows no frame.
struct BrandingBar
{
    QFrame *frame = nullptr;
    QBuffer *buffer_left = nullptr;
    QBuffer *buffer_right = nullptr;
    QMovie *movie_left = nullptr;
    QMovie *movie_right = nullptr;
};

// Builds the bar from LIGHTNING_GIF_B64 with both animations started. The devices and
// movies belong to `owner`; the frame is parented to it until it is added to a layout.
BrandingBar build_branding_bar(QWidget *owner);

// As above, over any image bytes. Bytes that no image plug-in can read leave the icons empty.
BrandingBar build_branding_bar(QWidget *owner, const QByteArray &gif_bytes);
