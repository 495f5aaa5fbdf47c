// The real POSIX data file with one step left out: sync() returns at once. A
// move measured through it costs what it costs before the flush to disk.
#pragma once

#include "platform/osfile.h"
#include "platform/posixfilesystem.h"

namespace zrvbench {

class NoSyncFileSystem : public zrv::FileSystem {
public:
    std::unique_ptr<zrv::OsFile> openLocked(const std::string &name) override;
    std::unique_ptr<zrv::OsFile> openShared(const std::string &name) override;
    bool writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace) override
    {
        return m_real.writeNewFile(name, data, replace);
    }
    bool sameFile(const std::string &a, const std::string &b) override { return m_real.sameFile(a, b); }
    std::optional<std::vector<std::byte>> readWholeFile(const std::string &name) override
    {
        return m_real.readWholeFile(name);
    }
    bool removeFile(const std::string &name) override { return m_real.removeFile(name); }

private:
    zrv::PosixFileSystem m_real;
};

} // namespace zrvbench
