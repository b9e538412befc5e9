#include "main_window.h"
#include "message_box_presser.h"
#include "test_main.h"

#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Names the widgets in the data tables. The rows are built in the _data functions, so they carry a
// name and part_of() looks the widget up in the window at hand.
enum class Part {
    WholeWindow,
    Bar,
    Icon,
    Author,
    Title,
    Caption,
    Domain,
    Key,
    Spin,
    Button,
    Console
};
// Places in a rendered widget that meet its background or its border; point_at() turns them into
// pixels.
enum class Spot { Inside, RightEnd, TopEdge, Centre };
enum class Step { KeyUp, KeyDown, WheelUp, WheelDown, ClickUp, ClickDown };

// Compares the whole text exactly and returns the first match, or null if there is none.
QLabel *label_with_text(QWidget &parent, const QString &text)
{
    const QList<QLabel *> labels = parent.findChildren<QLabel *>();
    const auto found = std::find_if(labels.begin(), labels.end(),
                                    [&](QLabel *label) { return label->text() == text; });
    return found == labels.end() ? nullptr : *found;
}

// Direct children only, because a QSpinBox holds a QLineEdit of its own, also in Normal mode, that
// could be taken for the domain field. The echo mode tells the two fields apart: Password for the
// key, Normal for the domain.
QLineEdit *line_edit(MainWindow &window, QLineEdit::EchoMode mode)
{
    for (QLineEdit *edit :
         window.centralWidget()->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
        if (edit->echoMode() == mode)
            return edit;
    return nullptr;
}

// Finds the bar through the author label inside it, and other parts by their type, text or echo
// mode. Returns null when the widget is missing. A second spin box, button or text edit in the
// window could change which one is found here.
QWidget *part_of(MainWindow &window, Part part)
{
    QLabel *author = window.findChild<QLabel *>(u"AuthorLabel"_s);
    switch (part) {
    case Part::WholeWindow:
        return &window;
    case Part::Bar:
        return author ? author->parentWidget() : nullptr;
    case Part::Icon:
        // The icon is the first label among the bar's children, so this depends on the order in
        // which they were added.
        return author ? author->parentWidget()->findChildren<QLabel *>().value(0) : nullptr;
    case Part::Author:
        return author;
    case Part::Title:
        return label_with_text(window, u"API DOWNLOADER & ANTI-BAN MONITOR"_s);
    case Part::Caption:
        return label_with_text(window, u"X-API-KEY:"_s);
    case Part::Domain:
        return line_edit(window, QLineEdit::Normal);
    case Part::Key:
        return line_edit(window, QLineEdit::Password);
    case Part::Spin:
        return window.findChild<QSpinBox *>();
    case Part::Button:
        return window.findChild<QPushButton *>();
    case Part::Console:
        return window.findChild<QTextEdit *>();
    }
    return nullptr;
}

// For an image 100 wide and 30 high, Inside is (4, 15), RightEnd (95, 15), TopEdge (50, 0) and
// Centre (50, 15). TopEdge takes the middle of the top row to stay away from rounded corners.
QPoint point_at(const QImage &image, Spot spot)
{
    switch (spot) {
    case Spot::Inside:
        return { 4, image.height() / 2 };
    case Spot::RightEnd:
        return { image.width() - 5, image.height() / 2 };
    case Spot::TopEdge:
        return { image.width() / 2, 0 };
    case Spot::Centre:
        return { image.width() / 2, image.height() / 2 };
    }
    return {};
}

// Renders the widget with its children. RGB32 has no transparency, so a pixel compares directly
// with an opaque colour. Tests that index the picture with widget coordinates count on one image
// pixel for each widget pixel.
QImage picture_of(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The sum of the differences in red, green and blue, from 0 to 765: #0d0d0d and #ffffff are 3 *
// 242 = 726 apart.
int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// Anti-aliased text blends from the background towards the text colour, and the solid
// strokes reach it, so the text colour is the one farthest from the background. The border
// is left out.
QColor text_colour(const QImage &image, QRgb background)
{
    // Starts at the background, so a picture without text gives the background colour back and the
    // comparison fails.
    QRgb farthest = background;
    // Leaves out three pixels on each side, where a border, brighter than the text perhaps, could
    // win as the farthest colour.
    const QRect inside = image.rect().adjusted(3, 3, -3, -3);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (distance(image.pixel(x, y), background) > distance(farthest, background))
                farthest = image.pixel(x, y);
    return QColor(farthest);
}

// Where the style, and so the sheet, puts a part of the spin box; the widget's own
// initStyleOption is not public.
QRect spin_box_part(QSpinBox *spin, QStyle::SubControl part)
{
    // initFrom() copies only the general widget state; the frame and the button symbols must be
    // added by hand, since the layout of the parts depends on them.
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_All;
    option.frame = spin->hasFrame();
    option.buttonSymbols = spin->buttonSymbols();
    return spin->style()->subControlRect(QStyle::CC_SpinBox, &option, part, spin);
}

QRect scroll_bar_part(QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    // The range, page step and position decide how long the slider is and where it lies. Ask only
    // after the bar has its final range, or the rectangle is out of date.
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

// Fills the console with 200 lines so that it has to scroll. The range may not be settled on
// return, so callers wait until the bar is visible and has a maximum above 0.
QScrollBar *overflowing_console_bar(MainWindow &window)
{
    auto *console = static_cast<QTextEdit *>(part_of(window, Part::Console));
    QStringList lines;
    for (int line = 0; line < 200; ++line)
        lines.append(u"[12:00:00] Strona %1 pobrana."_s.arg(line));
    console->setPlainText(lines.join(u'\n'));
    return console->verticalScrollBar();
}

// Moves the pointer even when it should be elsewhere, because it may still rest over the widget
// from an earlier row. (5, 5) is near the window's corner, away from the tested parts.
void point_at_or_away(MainWindow &window, QWidget *widget, QPoint point, bool under_pointer)
{
    if (under_pointer)
        QTest::mouseMove(widget, point);
    else
        QTest::mouseMove(&window, QPoint(5, 5));
}

} // namespace

Q_DECLARE_METATYPE(Part)
Q_DECLARE_METATYPE(Spot)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QStyle::SubControl)

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row, so a lock, a changed value or a focus from one row cannot reach
    // the next. The window must be active, or setFocus() would not give a widget the focus.
    void init()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void colours_data()
    {
        QTest::addColumn<Part>("part");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<Spot>("spot");
        QTest::addColumn<QColor>("expected");
        // Keeps the four columns in the order declared above; values streamed in another order
        // would not match the column types.
        const auto row = [](const char *name, Part part, bool locked, Spot spot,
                            const char *colour) {
            QTest::newRow(name) << part << locked << spot << QColor(QString::fromLatin1(colour));
        };
        row("window", Part::WholeWindow, false, Spot::Inside, "#0d0d0d");
        row("bar", Part::Bar, false, Spot::Inside, "#111111");
        row("bar border", Part::Bar, false, Spot::TopEdge, "#333333");
        row("icon border", Part::Icon, false, Spot::TopEdge, "#333333");
        row("author label", Part::Author, false, Spot::Inside, "#111111");
        row("author label border", Part::Author, false, Spot::TopEdge, "#333333");
        row("title", Part::Title, false, Spot::Inside, "#0d0d0d");
        // The caption's text starts at the left, where Inside could hit a letter, so the right end
        // is used.
        row("caption label", Part::Caption, false, Spot::RightEnd, "#0d0d0d");
        row("input field", Part::Domain, false, Spot::Inside, "#1a1a1a");
        // Locked fields keep their usual colours, whereas the locked button below changes both its
        // face and its border.
        row("input field while locked", Part::Key, true, Spot::Inside, "#1a1a1a");
        row("input border while locked", Part::Key, true, Spot::TopEdge, "#333333");
        row("spin box", Part::Spin, false, Spot::Inside, "#1a1a1a");
        row("button", Part::Button, false, Spot::Inside, "#4b0082");
        row("button border", Part::Button, false, Spot::TopEdge, "#d600ff");
        row("button while locked", Part::Button, true, Spot::Inside, "#222222");
        row("button border while locked", Part::Button, true, Spot::TopEdge, "#333333");
        row("console", Part::Console, false, Spot::Centre, "#050505");
        row("console border", Part::Console, false, Spot::TopEdge, "#333333");
    }

    void colours()
    {
        QFETCH(Part, part);
        QFETCH(bool, locked);
        QFETCH(Spot, spot);
        QFETCH(QColor, expected);
        // Called for unlocked rows as well, so these also cover the look after an explicit unlock.
        m_window->ui_lock(locked);
        QWidget *widget = part_of(*m_window, part);
        QVERIFY(widget);
        const QImage image = picture_of(widget);
        QCOMPARE(QColor(image.pixel(point_at(image, spot))), expected);
    }

    void text_colours_data()
    {
        QTest::addColumn<Part>("part");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QColor>("expected");
        const auto row = [](const char *name, Part part, bool locked, const char *colour) {
            QTest::newRow(name) << part << locked << QColor(QString::fromLatin1(colour));
        };
        row("author label", Part::Author, false, "#d600ff");
        row("title", Part::Title, false, "#ffffff");
        row("caption label", Part::Caption, false, "#cccccc");
        row("input field", Part::Domain, false, "#ffffff");
        row("input field while locked", Part::Domain, true, "#ffffff");
        row("button", Part::Button, false, "#ffffff");
        row("button while locked", Part::Button, true, "#555555");
    }

    void text_colours()
    {
        QFETCH(Part, part);
        QFETCH(bool, locked);
        QFETCH(QColor, expected);
        m_window->ui_lock(locked);
        QWidget *widget = part_of(*m_window, part);
        QVERIFY(widget);
        const QImage image = picture_of(widget);
        // The background is taken from the same picture, at the right end where no text is
        // expected. If text reached that pixel, the distances would be measured from the wrong
        // colour.
        QCOMPARE(text_colour(image, image.pixel(point_at(image, Spot::RightEnd))), expected);
    }

    void button_states_data()
    {
        QTest::addColumn<bool>("under_pointer");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("border");
        QTest::newRow("pointer elsewhere")
            << false << false << false << QColor(0x4b, 0x00, 0x82) << QColor(0xd6, 0x00, 0xff);
        QTest::newRow("pointer over it")
            << true << false << false << QColor(0x6a, 0x0d, 0xad) << QColor(0xff, 0xff, 0xff);
        // Qt 6.4 draws a pressed button without the hover rule's border colour, although the
        // pointer is over it (offscreen and on X11 alike); the border is left out here rather
        // than pinned to that.
        QTest::newRow("pressed") << true << true << false << QColor(0x3a, 0x00, 0x61) << QColor();
        QTest::newRow("locked, pointer over it")
            << true << false << true << QColor(0x22, 0x22, 0x22) << QColor(0x33, 0x33, 0x33);
    }

    void button_states()
    {
        QFETCH(bool, under_pointer);
        QFETCH(bool, pressed);
        QFETCH(bool, locked);
        QFETCH(QColor, background);
        QFETCH(QColor, border);
        m_window->ui_lock(locked);
        auto *button = static_cast<QPushButton *>(part_of(*m_window, Part::Button));
        // Without a point the pointer goes to the middle of the button.
        if (under_pointer)
            QTest::mouseMove(button);
        else
            QTest::mouseMove(m_window.get(), QPoint(5, 5));
        // The enter or leave event must have arrived before the picture is taken, or it would show
        // the previous state.
        QTRY_COMPARE(button->underMouse(), under_pointer);
        // The button is never released, so it is still down when the picture is taken; cleanup()
        // then destroys the window.
        if (pressed)
            QTest::mousePress(button, Qt::LeftButton);
        QCOMPARE(button->isDown(), pressed);
        const QImage image = picture_of(button);
        QCOMPARE(QColor(image.pixel(point_at(image, Spot::Inside))), background);
        // An invalid colour in the row means that the border is not checked.
        if (border.isValid())
            QCOMPARE(QColor(image.pixel(point_at(image, Spot::TopEdge))), border);
    }

    // The face turns from the field's colour to the accent and the arrow from light grey to white
    // when the pointer is over that button.
    void spin_box_buttons_data()
    {
        QTest::addColumn<QStyle::SubControl>("button");
        QTest::addColumn<bool>("under_pointer");
        QTest::addColumn<QColor>("face");
        QTest::addColumn<QColor>("arrow");
        const QColor field(0x1a, 0x1a, 0x1a), accent(0xd6, 0x00, 0xff);
        const QColor light_grey(0xcc, 0xcc, 0xcc), white(0xff, 0xff, 0xff);
        QTest::newRow("up") << QStyle::SC_SpinBoxUp << false << field << light_grey;
        QTest::newRow("up, pointer over it") << QStyle::SC_SpinBoxUp << true << accent << white;
        QTest::newRow("down") << QStyle::SC_SpinBoxDown << false << field << light_grey;
        QTest::newRow("down, pointer over it") << QStyle::SC_SpinBoxDown << true << accent << white;
    }

    void spin_box_buttons()
    {
        QFETCH(QStyle::SubControl, button);
        QFETCH(bool, under_pointer);
        QFETCH(QColor, face);
        QFETCH(QColor, arrow);
        auto *spin = static_cast<QSpinBox *>(part_of(*m_window, Part::Spin));
        const QRect area = spin_box_part(spin, button);
        // Guards the width first: a very narrow button would put the face sample on the arrow or
        // outside the button.
        QVERIFY2(area.width() >= 16, qPrintable(QString::number(area.width())));
        QVERIFY(spin->rect().contains(area));
        point_at_or_away(*m_window, spin, area.center(), under_pointer);
        // Left of the arrow, clear of the separating lines and the rounded corner.
        const QPoint face_spot = area.topLeft() + QPoint(3, area.height() / 2);
        // Renders anew on each try, since the hover colour appears only once the move has been
        // processed.
        QTRY_COMPARE(QColor(picture_of(spin).pixel(face_spot)), face);
        // Cut down to the one button, so the number and the other arrow cannot supply the farthest
        // colour.
        const QImage picture = picture_of(spin).copy(area);
        QCOMPARE(text_colour(picture, face.rgb()), arrow);
    }

    // The buttons take their room from the number, not from the form.
    void spin_box_still_shows_its_largest_value()
    {
        auto *spin = static_cast<QSpinBox *>(part_of(*m_window, Part::Spin));
        QCOMPARE(spin->width(), 100);
        const QRect field = spin_box_part(spin, QStyle::SC_SpinBoxEditField);
        // Measured with the spin box's own font, so a larger font or wider buttons that squeeze
        // the number out will fail here.
        QVERIFY(field.width() >= spin->fontMetrics().horizontalAdvance(u"200"_s));
        QVERIFY(!field.intersects(spin_box_part(spin, QStyle::SC_SpinBoxUp)));
    }

    void spin_box_stepping_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("value");
        QTest::newRow("key up") << Step::KeyUp << 21;
        QTest::newRow("key down") << Step::KeyDown << 19;
        QTest::newRow("wheel up") << Step::WheelUp << 21;
        QTest::newRow("wheel down") << Step::WheelDown << 19;
        QTest::newRow("click on the up button") << Step::ClickUp << 21;
        QTest::newRow("click on the down button") << Step::ClickDown << 19;
    }

    void spin_box_stepping()
    {
        QFETCH(Step, step);
        QFETCH(int, value);
        auto *spin = static_cast<QSpinBox *>(part_of(*m_window, Part::Spin));
        // The expected 21 and 19 are one step from this starting value.
        QCOMPARE(spin->value(), 20);
        const auto wheel = [spin](int notches) {
            const QPointF centre = QRectF(spin->rect()).center();
            // An angle of 120 is one wheel notch, positive when turned away from the user. The
            // pixel delta stays empty, as with an ordinary mouse wheel.
            QWheelEvent event(centre, spin->mapToGlobal(centre), QPoint(), QPoint(0, 120 * notches),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(spin, &event);
        };
        const auto click = [spin](QStyle::SubControl button) {
            // The button's place is asked from the style at the time of the click, so a new width
            // in the sheet needs no change here.
            QTest::mouseClick(spin, Qt::LeftButton, {}, spin_box_part(spin, button).center());
        };
        switch (step) {
        case Step::KeyUp:
            QTest::keyClick(spin, Qt::Key_Up);
            break;
        case Step::KeyDown:
            QTest::keyClick(spin, Qt::Key_Down);
            break;
        case Step::WheelUp:
            wheel(1);
            break;
        case Step::WheelDown:
            wheel(-1);
            break;
        case Step::ClickUp:
            click(QStyle::SC_SpinBoxUp);
            break;
        case Step::ClickDown:
            click(QStyle::SC_SpinBoxDown);
            break;
        }
        // Key, click and sendEvent() are all delivered before they return, so no waiting is
        // needed.
        QCOMPARE(spin->value(), value);
    }

    void console_scroll_bar_handle_data()
    {
        QTest::addColumn<bool>("under_pointer");
        QTest::addColumn<QColor>("handle");
        QTest::newRow("pointer elsewhere") << false << QColor(0x4b, 0x00, 0x82);
        QTest::newRow("pointer over it") << true << QColor(0x6a, 0x0d, 0xad);
    }

    void console_scroll_bar_handle()
    {
        QFETCH(bool, under_pointer);
        QFETCH(QColor, handle);
        QScrollBar *bar = overflowing_console_bar(*m_window);
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        // Only after the wait above is the range known from which the slider's rectangle follows.
        const QRect area = scroll_bar_part(bar, QStyle::SC_ScrollBarSlider);
        QVERIFY(!area.isEmpty());
        point_at_or_away(*m_window, bar, area.center(), under_pointer);
        QTRY_COMPARE(QColor(picture_of(bar).pixel(area.center())), handle);
    }

    // A slim dark track that the handle has to itself: no arrow buttons at its ends.
    void console_scroll_bar_track()
    {
        QScrollBar *bar = overflowing_console_bar(*m_window);
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        // Puts the handle at the top, so the pixel two rows from the bottom belongs to the bare
        // track.
        bar->setValue(bar->minimum());
        QVERIFY(bar->width() <= 12);
        QVERIFY(scroll_bar_part(bar, QStyle::SC_ScrollBarSubLine).isEmpty());
        QVERIFY(scroll_bar_part(bar, QStyle::SC_ScrollBarAddLine).isEmpty());
        const QImage picture = picture_of(bar);
        QCOMPARE(QColor(picture.pixel(bar->width() / 2, bar->height() - 2)),
                 QColor(0x11, 0x11, 0x11));
    }

    void console_text_without_a_colour_of_its_own_is_green()
    {
        auto *console = static_cast<QTextEdit *>(part_of(*m_window, Part::Console));
        console->setPlainText(u"MMMM"_s);
        // The viewport holds only the text area, without the console's frame and scroll bar.
        const QImage image = picture_of(console->viewport());
        // M has strokes broad enough to reach the full text colour; thin letters might show just
        // blended pixels.
        QCOMPARE(text_colour(image, qRgb(0x05, 0x05, 0x05)), QColor(0x00, 0xff, 0x41));
    }

    void fonts_data()
    {
        QTest::addColumn<Part>("part");
        QTest::addColumn<int>("pixel_size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("monospaced");
        QTest::newRow("author label") << Part::Author << 24 << int(QFont::Black) << true << false;
        QTest::newRow("title") << Part::Title << 18 << int(QFont::Bold) << false << false;
        QTest::newRow("caption label")
            << Part::Caption << 14 << int(QFont::Normal) << false << false;
        QTest::newRow("input field") << Part::Domain << 14 << int(QFont::Normal) << false << false;
        QTest::newRow("spin box") << Part::Spin << 14 << int(QFont::Normal) << false << false;
        QTest::newRow("button") << Part::Button << 15 << int(QFont::Bold) << false << false;
        QTest::newRow("console, monospace")
            << Part::Console << 12 << int(QFont::Normal) << false << true;
    }

    void fonts()
    {
        QFETCH(Part, part);
        QFETCH(int, pixel_size);
        QFETCH(int, weight);
        QFETCH(bool, italic);
        QFETCH(bool, monospaced);
        QWidget *widget = part_of(*m_window, part);
        QVERIFY(widget);
        // QFontInfo reports the font that was really matched, which can differ from the one
        // requested.
        const QFontInfo font(widget->font());
        QCOMPARE(font.pixelSize(), pixel_size);
        QCOMPARE(font.weight(), weight);
        QCOMPARE(font.italic(), italic);
        // Whether a font declares itself fixed-pitch varies between fonts; its advances do not.
        const QFontMetrics metrics(widget->font());
        // i and M are equally wide in a monospaced font and differ in a proportional one, so the
        // comparison itself is the value checked.
        QCOMPARE(metrics.horizontalAdvance(u'i') == metrics.horizontalAdvance(u'M'), monospaced);
    }

    // The three rows go round in a circle, so each field is once the one that loses the focus and
    // once the one that gains it.
    void focus_border_data()
    {
        QTest::addColumn<Part>("from");
        QTest::addColumn<Part>("to");
        QTest::newRow("domain to key") << Part::Domain << Part::Key;
        QTest::newRow("key to spin box") << Part::Key << Part::Spin;
        QTest::newRow("spin box to domain") << Part::Spin << Part::Domain;
    }

    void focus_border()
    {
        QFETCH(Part, from);
        QFETCH(Part, to);
        QWidget *left = part_of(*m_window, from);
        QWidget *entered = part_of(*m_window, to);
        left->setFocus();
        // Waits until the first field really had the focus; otherwise its grey border afterwards
        // would not show that the accent was taken away again.
        QTRY_VERIFY(left->hasFocus());
        entered->setFocus();
        QTRY_VERIFY(entered->hasFocus());
        const QImage left_image = picture_of(left);
        const QImage entered_image = picture_of(entered);
        QCOMPARE(QColor(left_image.pixel(point_at(left_image, Spot::TopEdge))),
                 QColor(0x33, 0x33, 0x33));
        QCOMPARE(QColor(entered_image.pixel(point_at(entered_image, Spot::TopEdge))),
                 QColor(0xd6, 0x00, 0xff));
    }

    void branding_bar_stands_above_the_title()
    {
        auto *layout = qobject_cast<QVBoxLayout *>(m_window->centralWidget()->layout());
        QVERIFY(layout);
        // The order in the layout is the order from top to bottom, so the positions 0 and 1 are
        // what is tested.
        QCOMPARE(layout->itemAt(0)->widget(), part_of(*m_window, Part::Bar));
        QCOMPARE(layout->itemAt(1)->widget(), part_of(*m_window, Part::Title));
        const QList<QLabel *> bar_labels = part_of(*m_window, Part::Bar)->findChildren<QLabel *>();
        QCOMPARE(bar_labels.size(), 3);
        // The labels come in child order: an icon, the author label, another icon. The movies
        // therefore belong to the first and the last.
        QCOMPARE(bar_labels.first()->movie(), m_window->movie_left);
        QCOMPARE(bar_labels.last()->movie(), m_window->movie_right);
        // Each movie reads from its own buffer. A device has one read position, so two movies on
        // the same one would disturb each other.
        QCOMPARE(m_window->movie_left->device(), m_window->buffer);
        QCOMPARE(m_window->movie_right->device(), m_window->buffer_right);
        QCOMPARE(m_window->movie_left->state(), QMovie::Running);
        QCOMPARE(m_window->movie_right->state(), QMovie::Running);
    }

    // The input warning, opened with the window as its parent, takes the window's sheet.
    void message_box_takes_the_window_sheet()
    {
        QColor background, text, button, button_border;
        // The colours are collected while the box is open and compared afterwards. A failing
        // QCOMPARE inside the lambda would leave only the lambda, not the test.
        MessageBoxPresser presser([&](const QMessageBox &) {
            // The parameter is const, but grab() is not, so the same box is fetched again as the
            // active modal widget.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            background = QColor(picture_of(box).pixel(2, 2));
            // If no label holds the box's text, the colour stays invalid and the comparison below
            // fails.
            if (QLabel *label = label_with_text(*box, box->text())) {
                const QImage label_image = picture_of(label);
                text = text_colour(label_image,
                                   label_image.pixel(point_at(label_image, Spot::RightEnd)));
            }
            const QImage button_image = picture_of(box->button(QMessageBox::Ok));
            button = QColor(button_image.pixel(point_at(button_image, Spot::Inside)));
            button_border = QColor(button_image.pixel(point_at(button_image, Spot::TopEdge)));
        });
        // An empty key makes the start button open the warning instead of starting.
        m_window->key_input->clear();
        m_window->start_btn->click();
        // Checked before the colours: without a box they would all be unset.
        QCOMPARE(presser.count(), 1);
        QCOMPARE(background, QColor(0x0d, 0x0d, 0x0d));
        QCOMPARE(text, QColor(0xcc, 0xcc, 0xcc));
        QCOMPARE(button, QColor(0x4b, 0x00, 0x82));
        QCOMPARE(button_border, QColor(0xd6, 0x00, 0xff));
    }

private:
    // Empty between rows; a test must not keep pointers to its widgets past cleanup().
    std::unique_ptr<MainWindow> m_window;
};

VELMORA_TEST_MAIN(TestLook, QApplication)
#include "tst_look.moc"
