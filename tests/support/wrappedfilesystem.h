// The real file system as a base for the tests' and benchmarks' own: they
// wrap the files it opens to change what a file does, and every whole-file
// call goes through to the real one as it is.
#pragma once

#include "nativefilesystem.h"
#include "filesystem.h"

namespace zrvtest {

class WrappedFileSystem : public zrv::FileSystem {
public:
    bool writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace) override
    {
        return m_real.writeNewFile(name, data, replace);
    }
    std::unique_ptr<zrv::OsFile> createScratchFile() override { return m_real.createScratchFile(); }
    std::unique_ptr<zrv::NewFile> createNewFile(const std::string &name, bool replace) override
    {
        return m_real.createNewFile(name, replace);
    }
    bool sameFile(const std::string &a, const std::string &b) override { return m_real.sameFile(a, b); }
    bool exists(const std::string &name) override { return m_real.exists(name); }
    std::string resolvedName(const std::string &name) override { return m_real.resolvedName(name); }
    std::optional<std::vector<std::byte>> readWholeFile(const std::string &name) override
    {
        return m_real.readWholeFile(name);
    }
    std::optional<zrv::SmallFile> readSmallFile(const std::string &name, std::size_t maxSize) override
    {
        return m_real.readSmallFile(name, maxSize);
    }
    bool renameFile(const std::string &from, const std::string &to) override { return m_real.renameFile(from, to); }
    bool removeFile(const std::string &name) override { return m_real.removeFile(name); }

protected:
    zrv::NativeFileSystem m_real;
};

} // namespace zrvtest
