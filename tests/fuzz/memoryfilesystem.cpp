/*
 * Serves opens, reads and writes from strings held in shared entries, so a file's contents outlast
 * the object that opened it. An open looks the name up through entry(), raises that entry's open
 * flag and hands out a MemoryFile that works directly on the shared bytes. Closing or destroying
 * that object lowers the flag, and until then another open of the entry throws.
 */
#include "memoryfilesystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zrvtest {

namespace {

class MemoryFile : public zrv::OsFile {
public:
    MemoryFile(std::shared_ptr<MemoryEntry> entry, std::string name) : m_held(std::move(entry)), m_entry(*m_held), m_name(std::move(name)) {}
    ~MemoryFile() override { m_entry.open = false; }

    const std::string &name() const override { return m_name; }
    std::uint64_t size() override { return m_entry.bytes.size(); }

    std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        // Also keeps the unsigned subtraction below from wrapping; with 10 bytes held, a 4-byte
        // read at 8 returns 2.
        if (offset >= m_entry.bytes.size())
            return 0;
        const std::size_t n = std::min<std::uint64_t>(buffer.size(), m_entry.bytes.size() - offset);
        std::memcpy(buffer.data(), m_entry.bytes.data() + offset, n);
        return n;
    }

    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        // Thrown before the resize, so a refused write leaves the bytes as they were; one ending
        // exactly at kLargest passes.
        if (offset + data.size() > kLargest)
            throw zrv::FileError(zrv::FileAction::Write, m_name, zrv::systemReason(EFBIG));
        // A write past the end fills the gap with zeros: 4 bytes at 12 in a 10-byte file make it
        // 16, with bytes 10 and 11 zero.
        if (m_entry.bytes.size() < offset + data.size())
            m_entry.bytes.resize(offset + data.size(), '\0');
        std::memcpy(m_entry.bytes.data() + offset, data.data(), data.size());
    }

    void sync() override {}
    void truncate(std::uint64_t size) override { m_entry.bytes.resize(size, '\0'); }
    void close() override { m_entry.open = false; }
    zrv::NameLeads whereNameLeads() override { return zrv::NameLeads::Here; }

private:
    static constexpr std::uint64_t kLargest = 1 << 24;
    // Must stay declared before m_entry, which is bound to what it points at.
    std::shared_ptr<MemoryEntry> m_held;
    MemoryEntry &m_entry;
    std::string m_name;
};

} // namespace

std::shared_ptr<MemoryEntry> MemoryFileSystem::entry(const std::string &name)
{
    if (name == m_dataName)
        return data;
    // Looking up an unknown name creates it, empty, so callers that only ask must check others
    // first.
    auto &e = others[name];
    if (!e)
        e = std::make_shared<MemoryEntry>();
    return e;
}

std::unique_ptr<zrv::OsFile> MemoryFileSystem::openLocked(const std::string &name)
{
    auto e = entry(name);
    if (e->open)
        throw zrv::FileError(zrv::FileAction::Open, name, "It is already open.");
    e->open = true;
    return std::make_unique<MemoryFile>(std::move(e), name);
}

std::unique_ptr<zrv::OsFile> MemoryFileSystem::openShared(const std::string &name)
{
    throw zrv::FileError(zrv::FileAction::Open, name, "Not offered by the in-memory file.");
}

bool MemoryFileSystem::writeNewFile(const std::string &name, std::span<const std::byte>, bool)
{
    throw zrv::FileError(zrv::FileAction::Write, name, "Not offered by the in-memory file.");
}

std::optional<std::vector<std::byte>> MemoryFileSystem::readWholeFile(const std::string &name)
{
    if (name != m_dataName && !others.count(name))
        return std::nullopt;
    const std::string &b = entry(name)->bytes;
    const auto *p = reinterpret_cast<const std::byte *>(b.data());
    return std::vector<std::byte>(p, p + b.size());
}

bool MemoryFileSystem::removeFile(const std::string &name)
{
    if (name == m_dataName)
        throw zrv::FileError(zrv::FileAction::Write, name, "The data file is not removed here.");
    // Drops only the map's share; the name opened later gets a new, empty entry.
    return others.erase(name) > 0;
}

} // namespace zrvtest
