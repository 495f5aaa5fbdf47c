// While one of these lives, no file of this process may grow: a write that
// would make one longer fails with EFBIG, a real refusal by the system.
// SIGXFSZ, which would end the process instead, is ignored meanwhile. POSIX only.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace zrvtest {

class NoFileGrowth {
public:
    NoFileGrowth()
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0)
            return;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_old;
        none.rlim_cur = 0;
        m_active = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~NoFileGrowth()
    {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        if (m_signal != SIG_ERR)
            std::signal(SIGXFSZ, m_signal);
    }
    NoFileGrowth(const NoFileGrowth &) = delete;
    NoFileGrowth &operator=(const NoFileGrowth &) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_signal)(int) = SIG_ERR;
    bool m_active = false;
};

} // namespace zrvtest
