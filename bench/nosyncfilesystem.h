// The real POSIX data file with one step left out: sync() returns at once. A
// move measured through it costs what it costs before the flush to disk.
#pragma once

#include "platform/osfile.h"
#include "platform/posixfilesystem.h"

namespace zrvbench {

class NoSyncFileSystem : public zrv::FileSystem {
public:
    std::unique_ptr<zrv::OsFile> openLocked(const std::string &name) override;

private:
    zrv::PosixFileSystem m_real;
};

} // namespace zrvbench
