#pragma once

#include <QByteArray>

// Sets an environment variable, or unsets it when the value is empty, for the object's
// lifetime; the value it had comes back after.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_was_set(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        set(value, !value.isEmpty());
    }
    ~ScopedEnvironment() { set(m_previous, m_was_set); }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    void set(const QByteArray &value, bool present) const
    {
        if (present)
            qputenv(m_name, value);
        else
            qunsetenv(m_name);
    }

    const char *m_name;
    const bool m_was_set;
    const QByteArray m_previous;
};
