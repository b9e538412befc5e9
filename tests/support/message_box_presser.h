#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

// Presses OK on every message box that opens while it exists, as a user would, and remembers
// each box as it found it. `look_behind` runs just before the press, inside the box's own
// event loop, so a test can see the window as it stood while the box was open.
class MessageBoxPresser : public QObject
{
public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        Qt::TextFormat text_format;
        QWidget *parent;
        QMessageBox::StandardButtons buttons;
    };
    using LookBehind = std::function<void(const QMessageBox &box)>;

    explicit MessageBoxPresser(LookBehind look_behind = {})
        : m_look_behind(std::move(look_behind))
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxPresser::press_open_box);
        m_timer.start(5);
    }

    QList<Box> boxes() const { return m_boxes; }
    qsizetype count() const { return m_boxes.size(); }

private:
    void press_open_box()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        m_boxes.append({ box->icon(), box->windowTitle(), box->text(), box->textFormat(),
                         box->parentWidget(), box->standardButtons() });
        if (m_look_behind)
            m_look_behind(*box);
        QList<QAbstractButton *> buttons = box->buttons();
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else if (!buttons.isEmpty())
            buttons.first()->click();
    }

    LookBehind m_look_behind;
    QTimer m_timer;
    QList<Box> m_boxes;
};
