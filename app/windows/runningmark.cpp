#include "runningmark.h"

namespace zrv {

// In the global namespace, so that an installer run by another account (an
// administrator's, elevated) sees it as well; any account may make a mutex there.
RunningMark::RunningMark()
    : m_mutex(CreateMutexW(nullptr, FALSE, L"" ZRV_RUNNING_MUTEX))
{
    // Without the mark the program runs as before; only an installer run
    // meanwhile misses it and meets the file in use instead.
}

RunningMark::~RunningMark()
{
    if (m_mutex)
        CloseHandle(m_mutex);
}

} // namespace zrv
