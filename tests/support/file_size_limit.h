#pragma once

#include <QtGlobal>

#include <sys/resource.h>

#include <csignal>

// Makes writes beyond `bytes` in any file fail (EFBIG) while it lives, as a disk filling up does
// part way. The signal the kernel sends with it is ignored, so the write just fails.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { rlim_t(bytes), m_previous.rlim_max };
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previous_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous {};
    void (*m_previous_handler)(int) = nullptr;
};
