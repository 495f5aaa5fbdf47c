// The real POSIX data file with one step left out: sync() returns at once. A
// move measured through it costs what it costs before the flush to disk.
#pragma once

#include "filesystem.h"
#include "wrappedfilesystem.h"

namespace zrvbench {

class NoSyncFileSystem : public zrvtest::WrappedFileSystem {
public:
    std::unique_ptr<zrv::OsFile> openLocked(const std::string &name) override;
    std::unique_ptr<zrv::OsFile> openShared(const std::string &name) override;
    std::unique_ptr<zrv::OsFile> createOwnFile(const std::string &name) override;
};

} // namespace zrvbench
