#pragma once

#include "osfile.h"

namespace zrv {

// open/pread/pwrite/fdatasync with flock() locks; new files through a
// temporary and renameat2(RENAME_NOREPLACE) (link() where that is missing).
class PosixFileSystem : public FileSystem {
public:
    std::unique_ptr<OsFile> openLocked(const std::string &name) override;
    std::unique_ptr<OsFile> openShared(const std::string &name) override;
    bool writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace) override;
    bool sameFile(const std::string &a, const std::string &b) override;
    std::optional<std::vector<std::byte>> readWholeFile(const std::string &name) override;
    bool removeFile(const std::string &name) override;
};

} // namespace zrv
