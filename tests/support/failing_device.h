#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <algorithm>

// A device that takes `capacity` bytes and then refuses every write, as a full disk does.
// Short-writes the chunk that crosses the limit, so a writer that ignores write()'s result
// loses data silently.
class FailingDevice final : public QIODevice
{
public:
    explicit FailingDevice(qint64 capacity)
        : m_capacity(capacity)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    QByteArray data() const { return m_data; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        const qint64 room = m_capacity - m_data.size();
        if (room <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 taken = std::min(room, size);
        m_data.append(data, taken);
        return taken;
    }

private:
    qint64 m_capacity;
    QByteArray m_data;
};
