// A data file kept in memory, for driving the record code millions of times a
// second without a disk. One file of any name; it holds its bytes between opens.
#pragma once

#include "platform/osfile.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace zrvtest {

class MemoryFileSystem : public zrv::FileSystem {
public:
    std::unique_ptr<zrv::OsFile> openLocked(const std::string &name) override;
    // The record cursor only ever opens with openLocked; the readers' and
    // whole-file calls refuse, so a cursor that used them would show up.
    std::unique_ptr<zrv::OsFile> openShared(const std::string &name) override;
    bool writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace) override;
    bool sameFile(const std::string &a, const std::string &b) override { return a == b; }

    std::string bytes;
    bool open = false; // a second open while one is open is refused, as the lock would
};

} // namespace zrvtest
