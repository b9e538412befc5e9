// Shows the program's own window with the form filled in, waits until both lightning icons
// stand at the animation's brightest frame, and saves the window's picture to the PNG given as
// the only argument. Sends nothing anywhere: no run is started.
#include "desktop_identity.h"
#include "main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QMovie>
#include <QPixmap>
#include <QSpinBox>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The frame in which the bolt burns whitest; the icons pass it once per loop.
constexpr int BRIGHTEST_FRAME = 2;

void fill_in(MainWindow &window)
{
    window.domain_input->setText(u"mojsklep.example.com"_s);
    window.key_input->setText(u"a1b2c3d4e5f6a7b8c9d0"_s);
    window.workers_spin->setValue(20);
}

bool at_brightest_frame(const MainWindow &window)
{
    return window.movie_left->currentFrameNumber() == BRIGHTEST_FRAME
        && window.movie_right->currentFrameNumber() == BRIGHTEST_FRAME;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: window_screenshot OUTPUT.png\n");
        return 2;
    }
    set_up_desktop_identity();
    MainWindow window;
    fill_in(window);
    int exit_code = 1;
    const auto grab_when_bright = [&] {
        if (!at_brightest_frame(window))
            return;
        exit_code = window.grab().save(arguments.at(1), "PNG") ? 0 : 1;
        QApplication::quit();
    };
    // Either icon may be the later to turn to the frame.
    QObject::connect(window.movie_left, &QMovie::frameChanged, &window, grab_when_bright);
    QObject::connect(window.movie_right, &QMovie::frameChanged, &window, grab_when_bright);
    window.show();
    QApplication::exec();
    if (exit_code != 0)
        std::fprintf(stderr, "window_screenshot: could not write %s\n", argv[1]);
    return exit_code;
}
