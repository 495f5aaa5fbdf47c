#pragma once

#include "osfile.h"

namespace zrv {

// open/pread/pwrite/fdatasync with flock() locks; new files unnamed
// (O_TMPFILE) until linkat() gives them their name, or where the file system
// has no such files through a temporary and renameat2(RENAME_NOREPLACE)
// (link() where that is missing).
class PosixFileSystem : public FileSystem {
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

} // namespace zrv
