// The text the file layer gives for a system error code: an errno value on
// POSIX, a GetLastError() code on Windows.
#pragma once

#include "filesystem.h"
#ifdef _WIN32
#include "win32filesystem.h"
#endif

#include <cstdint>
#include <string>

namespace zrvtest {

inline std::string nativeReason(std::uint32_t code)
{
#ifdef _WIN32
    return zrv::windowsReason(code);
#else
    return zrv::systemReason(int(code));
#endif
}

} // namespace zrvtest
