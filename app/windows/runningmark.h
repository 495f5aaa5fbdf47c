// Marks the program as running while it runs, for the installer and the
// uninstaller, which ask the user to close it before they replace or remove
// its files: a named mutex (ZRV_RUNNING_MUTEX, named once in the top-level
// CMakeLists.txt for both), held until the mark goes away with the program.
#pragma once

#include <windows.h>

namespace zrv {

class RunningMark {
public:
    RunningMark();
    ~RunningMark();
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    HANDLE m_mutex = nullptr;
};

} // namespace zrv
