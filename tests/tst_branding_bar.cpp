#include "branding_bar.h"
#include "test_main.h"

#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestBrandingBar : public QObject
{
    Q_OBJECT

private slots:
    void author_label_stands_between_the_icons()
    {
        QWidget owner;
        const BrandingBar bar = build_branding_bar(&owner);
        auto *layout = qobject_cast<QHBoxLayout *>(bar.frame->layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(layout->count(), 3);

        auto *left = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
        auto *author = qobject_cast<QLabel *>(layout->itemAt(1)->widget());
        auto *right = qobject_cast<QLabel *>(layout->itemAt(2)->widget());
        QVERIFY(left && author && right);
        QCOMPARE(author->text(), u"Author: Velmora"_s);
        QCOMPARE(author->objectName(), u"AuthorLabel"_s);
        QCOMPARE(author->alignment(), Qt::AlignCenter);
        for (auto [icon, movie] :
             { std::pair(left, bar.movie_left), std::pair(right, bar.movie_right) }) {
            QCOMPARE(icon->movie(), movie);
            QVERIFY(icon->text().isEmpty());
            QCOMPARE(icon->minimumSize(), QSize(32, 32));
            QCOMPARE(icon->maximumSize(), QSize(32, 32));
            QVERIFY(icon->hasScaledContents());
        }
    }

    void each_movie_reads_its_own_device_over_the_same_bytes()
    {
        QWidget owner;
        const BrandingBar bar = build_branding_bar(&owner);
        QVERIFY(bar.buffer_left != bar.buffer_right);
        QCOMPARE(bar.movie_left->device(), bar.buffer_left);
        QCOMPARE(bar.movie_right->device(), bar.buffer_right);
        for (QBuffer *device : { bar.buffer_left, bar.buffer_right }) {
            QCOMPARE(device->openMode() & QIODevice::ReadWrite, QIODevice::ReadOnly);
            QCOMPARE(device->parent(), &owner);
        }
        QCOMPARE(bar.buffer_left->data(), bar.buffer_right->data());
        QVERIFY(bar.buffer_left->data().startsWith("GIF89a"));
    }

    // Both icons play the whole animation and wrap to its first frame again, which also
    // shows that the error a buffer-read movie reports at the wrap does not stop it. The
    // frames are stepped through rather than waited for: each step shows the next frame as
    // the movie's timer would, and restarts that timer.
    void both_movies_play_every_frame_and_loop()
    {
        QWidget owner;
        const BrandingBar bar = build_branding_bar(&owner);
        const int frame_count = bar.movie_left->frameCount();
        QVERIFY(frame_count > 1);
        QCOMPARE(bar.movie_right->frameCount(), frame_count);
        for (QMovie *movie : { bar.movie_left, bar.movie_right }) {
            QVERIFY(movie->isValid());
            QCOMPARE(movie->cacheMode(), QMovie::CacheAll);
            QCOMPARE(movie->state(), QMovie::Running);
            // At the art's own pace: its 480 ms a frame, less the time reading the frame took.
            QCOMPARE(movie->speed(), 100);
            QVERIFY2(movie->nextFrameDelay() <= 480,
                     qPrintable(QString::number(movie->nextFrameDelay())));
            const QSignalSpy frames(movie, &QMovie::frameChanged);
            const int first = movie->currentFrameNumber();
            // One step more than there are frames: the last one wraps to where it began.
            for (int step = 0; step <= frame_count; ++step)
                movie->jumpToNextFrame();
            QSet<int> seen;
            for (const QList<QVariant> &emission : frames)
                seen.insert(emission.at(0).toInt());
            QCOMPARE(seen.size(), frame_count);
            QCOMPARE(movie->currentFrameNumber(), (first + 1) % frame_count);
            QCOMPARE(movie->state(), QMovie::Running);
            QCOMPARE(movie->currentPixmap().size(), QSize(32, 32));
            // The bolt never reaches the corners: index 0 there must come out transparent.
            QCOMPARE(movie->currentImage().pixelColor(0, 0).alpha(), 0);
        }
    }

    void unreadable_image_leaves_the_icons_empty()
    {
        QWidget owner;
        const BrandingBar bar = build_branding_bar(&owner, QByteArray("not an image"));
        for (QMovie *movie : { bar.movie_left, bar.movie_right }) {
            QVERIFY(!movie->isValid());
            QVERIFY(movie->currentPixmap().isNull());
        }
        QVERIFY(bar.frame->findChild<QLabel *>(u"AuthorLabel"_s));
    }
};

VELMORA_TEST_MAIN(TestBrandingBar, QApplication)
#include "tst_branding_bar.moc"
