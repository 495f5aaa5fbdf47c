// A data file kept in memory, for driving the record code millions of times a
// second without a disk. One file of any name; it holds its bytes between opens.
#pragma once

#include "platform/osfile.h"

#include <cstddef>
#include <memory>
#include <string>

namespace zrvtest {

class MemoryFileSystem : public zrv::FileSystem {
public:
    std::unique_ptr<zrv::OsFile> openLocked(const std::string &name) override;

    std::string bytes;
    bool open = false; // a second open while one is open is refused, as the lock would
};

} // namespace zrvtest
