#include "desktop_identity.h"
#include "test_main.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The value of `key` in the entry's main group, as a desktop reads it: the first line wins.
QString desktop_entry_value(const QString &key)
{
    QFile entry(QString::fromUtf8(DESKTOP_ENTRY));
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return u"<unreadable>"_s;
    const QByteArray prefix = key.toUtf8() + '=';
    while (!entry.atEnd()) {
        const QByteArray line = entry.readLine().trimmed();
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    }
    return u"<missing>"_s;
}

} // namespace

class TestDesktopIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { set_up_desktop_identity(); }

    // Each size is drawn for itself; a desktop that gets no exact size scales a larger one,
    // and a 16 px bolt scaled down from 256 px is a blur.
    void the_window_icon_has_every_size_drawn_data()
    {
        QTest::addColumn<int>("size");
        for (int size : { 16, 22, 24, 32, 48, 64, 128, 256, 512 })
            QTest::addRow("%d px", size) << size;
    }

    void the_window_icon_has_every_size_drawn()
    {
        QFETCH(int, size);

        const QIcon icon = QApplication::windowIcon();
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                 qPrintable(QDebug::toString(icon.availableSizes())));
        // The middle of the tile is the bolt's, bright on the dark tile.
        const QImage drawing = icon.pixmap(QSize(size, size), 1.0).toImage();
        QCOMPARE(drawing.size(), QSize(size, size));
        QVERIFY(QColor(drawing.pixel(size / 2, size / 2)).lightness() > 0x80);
    }

    // A Wayland compositor finds the launcher, its name and its icon by this name; under X11
    // the entry's StartupWMClass names the program's windows the same way.
    void the_desktop_entry_bears_the_programs_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("file name")
            << QFileInfo(QString::fromUtf8(DESKTOP_ENTRY)).completeBaseName();
        QTest::newRow("icon") << desktop_entry_value(u"Icon"_s);
        QTest::newRow("program") << desktop_entry_value(u"Exec"_s);
        QTest::newRow("window class") << desktop_entry_value(u"StartupWMClass"_s);
    }

    void the_desktop_entry_bears_the_programs_name()
    {
        QFETCH(QString, name);

        QCOMPARE(QGuiApplication::desktopFileName(), DESKTOP_ENTRY_NAME);
        QCOMPARE(name, DESKTOP_ENTRY_NAME);
    }
};

VELMORA_TEST_MAIN(TestDesktopIdentity, QApplication)

#include "tst_desktop_identity.moc"
