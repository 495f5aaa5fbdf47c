// Files kept in memory, for driving the record code millions of times a
// second without a disk. Each name holds its bytes between opens; the data
// file's are in bytes, any other file the record code keeps beside it is in
// others.
#pragma once

#include "filesystem.h"

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace zrvtest {

struct MemoryEntry {
    std::string bytes;
    bool open = false; // a second open while one is open is refused, as the lock would
};

class MemoryFileSystem : public zrv::FileSystem {
public:
    explicit MemoryFileSystem(std::string dataName = "ZRV32.dll") : m_dataName(std::move(dataName)) {}

    std::unique_ptr<zrv::OsFile> openLocked(const std::string &name) override;
    // The record cursor never reads shared or writes whole files; these refuse,
    // so a cursor that used them would show up.
    std::unique_ptr<zrv::OsFile> openShared(const std::string &name) override;
    bool writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace) override;
    bool sameFile(const std::string &a, const std::string &b) override { return a == b; }
    bool exists(const std::string &name) override { return name == m_dataName || others.count(name) > 0; }
    std::optional<std::vector<std::byte>> readWholeFile(const std::string &name) override;
    bool removeFile(const std::string &name) override;

    // A file removed while it is open stays whole for its opener, as an
    // unlinked file does on POSIX: the opener shares the entry.
    std::shared_ptr<MemoryEntry> entry(const std::string &name);

    std::shared_ptr<MemoryEntry> data = std::make_shared<MemoryEntry>();
    std::string &bytes = data->bytes;
    std::map<std::string, std::shared_ptr<MemoryEntry>> others;

private:
    std::string m_dataName;
};

} // namespace zrvtest
