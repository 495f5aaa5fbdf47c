#pragma once

#include "osfile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zrv {

// CreateFileW/ReadFile/WriteFile at explicit offsets, FlushFileBuffers, and a
// LockFileEx lock that keeps out a second writer.
class Win32FileSystem : public FileSystem {
public:
    std::unique_ptr<OsFile> openLocked(const std::string &name) override;
};

// The system's text for a GetLastError() code, in UTF-8, without the line
// break FormatMessageW ends it with.
std::string windowsReason(std::uint32_t errorCode);

} // namespace zrv
