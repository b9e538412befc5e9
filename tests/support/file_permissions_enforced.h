#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, the calling thread and the threads it starts obey file permissions even as
// root: it drops the capabilities that override them from the thread's effective set (they
// stay permitted, so they come back afterwards). Lets a test meet a read-only file under CI's
// root user.
class FilePermissionsEnforced
{
public:
    FilePermissionsEnforced()
    {
        syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        for (int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        syscall(SYS_capset, &m_header, reduced);
    }
    ~FilePermissionsEnforced() { syscall(SYS_capset, &m_header, m_saved); }
    FilePermissionsEnforced(const FilePermissionsEnforced &) = delete;
    FilePermissionsEnforced &operator=(const FilePermissionsEnforced &) = delete;

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
};
