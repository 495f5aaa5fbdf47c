/*
 * Wraps the files the real file system opens so that a flush costs nothing while the other
 * operations still happen. NoSyncFileSystem passes each open on to m_real and puts the result in a
 * NoSyncFile, which owns it and forwards every call but sync to it.
 */
#include "nosyncfilesystem.h"

namespace zrvbench {

namespace {

class NoSyncFile : public zrv::OsFile {
public:
    explicit NoSyncFile(std::unique_ptr<zrv::OsFile> real) : m_real(std::move(real)) {}

    const std::string &name() const override { return m_real->name(); }
    std::uint64_t size() override { return m_real->size(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        return m_real->readAt(offset, buffer);
    }
    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override { m_real->writeAt(offset, data); }
    // The data has already gone through writeAt, so later reads still see it; only the wait for
    // the disk is gone.
    void sync() override {}
    void truncate(std::uint64_t size) override { m_real->truncate(size); }
    void close() override { m_real->close(); }
    zrv::NameLeads whereNameLeads() override { return m_real->whereNameLeads(); }
    void admitReaders() override { m_real->admitReaders(); }
    bool beginSave() override { return m_real->beginSave(); }
    void endSave() override { m_real->endSave(); }

private:
    std::unique_ptr<zrv::OsFile> m_real;
};

} // namespace

std::unique_ptr<zrv::OsFile> NoSyncFileSystem::openLocked(const std::string &name)
{
    return std::make_unique<NoSyncFile>(m_real.openLocked(name));
}

std::unique_ptr<zrv::OsFile> NoSyncFileSystem::createOwnFile(const std::string &name)
{
    auto file = m_real.createOwnFile(name);
    // Null is handed on as null, since a wrapper around it would look like a created file to the
    // caller.
    return file ? std::make_unique<NoSyncFile>(std::move(file)) : nullptr;
}

std::unique_ptr<zrv::OsFile> NoSyncFileSystem::openShared(const std::string &name)
{
    return std::make_unique<NoSyncFile>(m_real.openShared(name));
}

} // namespace zrvbench
