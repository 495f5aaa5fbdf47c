#pragma once

#include "osfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrv {

// CreateFileW/ReadFile/WriteFile at explicit offsets, FlushFileBuffers, and
// LockFileEx locks (exclusive for the program, shared for readers) on one byte
// past the records; new files through a temporary renamed into place.
class Win32FileSystem : public FileSystem {
public:
    std::unique_ptr<OsFile> openLocked(const std::string &name) override;
    std::unique_ptr<OsFile> openShared(const std::string &name) override;
    bool writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace) override;
    std::unique_ptr<NewFile> createNewFile(const std::string &name, bool replace) override;
    std::unique_ptr<OsFile> createScratchFile() override;
    bool sameFile(const std::string &a, const std::string &b) override;
    std::string resolvedName(const std::string &name) override;
    bool exists(const std::string &name) override;
    std::optional<std::vector<std::byte>> readWholeFile(const std::string &name) override;
    std::optional<SmallFile> readSmallFile(const std::string &name, std::size_t maxSize) override;
    bool renameFile(const std::string &from, const std::string &to) override;
    bool removeFile(const std::string &name) override;

protected:
    // Called between the open and the lock of openLocked, for tests that
    // change the name in that moment.
    virtual void beforeLock(const std::string &) {}

private:
    // Null when the name led to another file once the lock was held.
    std::unique_ptr<OsFile> tryOpenLocked(const std::string &name, bool lastAttempt);
};

// The system's text for a GetLastError() code, in UTF-8, without the line
// break FormatMessageW ends it with.
std::string windowsReason(std::uint32_t errorCode);

} // namespace zrv
