#include "memoryfilesystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zrvtest {

namespace {

class MemoryFile : public zrv::OsFile {
public:
    MemoryFile(MemoryFileSystem &fs, std::string name) : m_fs(fs), m_name(std::move(name)) {}
    ~MemoryFile() override { m_fs.open = false; }

    const std::string &name() const override { return m_name; }
    std::uint64_t size() override { return m_fs.bytes.size(); }

    std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        if (offset >= m_fs.bytes.size())
            return 0;
        const std::size_t n = std::min<std::uint64_t>(buffer.size(), m_fs.bytes.size() - offset);
        std::memcpy(buffer.data(), m_fs.bytes.data() + offset, n);
        return n;
    }

    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        if (offset + data.size() > kLargest)
            throw zrv::FileError(zrv::FileAction::Write, m_name, zrv::systemReason(EFBIG));
        if (m_fs.bytes.size() < offset + data.size())
            m_fs.bytes.resize(offset + data.size(), '\0');
        std::memcpy(m_fs.bytes.data() + offset, data.data(), data.size());
    }

    void sync() override {}
    void truncate(std::uint64_t size) override { m_fs.bytes.resize(size, '\0'); }
    void close() override { m_fs.open = false; }

private:
    static constexpr std::uint64_t kLargest = 1 << 24;
    MemoryFileSystem &m_fs;
    std::string m_name;
};

} // namespace

std::unique_ptr<zrv::OsFile> MemoryFileSystem::openLocked(const std::string &name)
{
    if (open)
        throw zrv::FileError(zrv::FileAction::Open, name, "It is already open.");
    open = true;
    return std::make_unique<MemoryFile>(*this, name);
}

std::unique_ptr<zrv::OsFile> MemoryFileSystem::openShared(const std::string &name)
{
    throw zrv::FileError(zrv::FileAction::Open, name, "Not offered by the in-memory file.");
}

bool MemoryFileSystem::writeNewFile(const std::string &name, std::span<const std::byte>, bool)
{
    throw zrv::FileError(zrv::FileAction::Write, name, "Not offered by the in-memory file.");
}

} // namespace zrvtest
