#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A new empty folder as the working directory for the object's lifetime, for code that writes
// its files there. The previous working directory comes back before the folder is removed.
class TemporaryWorkingDir
{
public:
    TemporaryWorkingDir()
        : m_previous(QDir::currentPath())
        , m_entered(m_dir.isValid() && QDir::setCurrent(m_dir.path()))
    { }

    ~TemporaryWorkingDir()
    {
        if (m_entered)
            QDir::setCurrent(m_previous);
    }

    TemporaryWorkingDir(const TemporaryWorkingDir &) = delete;
    TemporaryWorkingDir &operator=(const TemporaryWorkingDir &) = delete;

    // False when the folder could not be made or entered.
    bool entered() const { return m_entered; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    const QString m_previous;
    const bool m_entered;
};
