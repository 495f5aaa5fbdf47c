#pragma once

#include "osfile.h"

namespace zrv {

// open/pread/pwrite/fdatasync with an flock() lock.
class PosixFileSystem : public FileSystem {
public:
    std::unique_ptr<OsFile> openLocked(const std::string &name) override;
};

} // namespace zrv
