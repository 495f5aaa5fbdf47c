/*
 * Lets a test make chosen file operations fail on top of the real file system. Each opener wraps
 * the real file in a FaultyFile that keeps a reference to the same faults, so a fault set after
 * opening still takes effect, whichever open file meets it first. The faults must therefore
 * outlive the files.
 */
#include "faultyfilesystem.h"

#include <utility>

namespace zrvtest {

namespace {

// A fault fires once: the exchange hands it over and clears it. The countdown runs only while a
// fault is set; with *before at 2, two calls pass, the third fails and the fourth passes again.
template <typename T>
std::optional<T> takeFault(std::optional<T> &fault, int *before = nullptr)
{
    if (fault && before && *before > 0) {
        --*before;
        return std::nullopt;
    }
    return std::exchange(fault, std::nullopt);
}

class FaultyFile : public zrv::OsFile {
public:
    FaultyFile(std::unique_ptr<zrv::OsFile> real, Faults &faults) : m_real(std::move(real)), m_faults(faults) {}

    const std::string &name() const override { return m_real->name(); }
    // Unlike the faults taken by takeFault, a set size stays in force until the test clears it.
    std::uint64_t size() override { return m_faults.size ? *m_faults.size : m_real->size(); }

    std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        if (auto e = takeFault(m_faults.read, &m_faults.readsBefore))
            throw zrv::FileError(zrv::FileAction::Read, name(), zrv::systemReason(*e));
        return m_real->readAt(offset, buffer);
    }

    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        if (auto cut = takeFault(m_faults.writeCut, &m_faults.writesBefore)) {
            // A cut of 3 in an 8-byte write leaves the first 3 bytes in the real file before the
            // throw. The min keeps a cut longer than the data within the span; then all of it is
            // written, yet the call still fails.
            if (*cut > 0)
                m_real->writeAt(offset, data.first(std::min(*cut, data.size())));
            if (m_faults.cutKills)
                throw Killed{};
            throw zrv::FileError(zrv::FileAction::Write, name(), zrv::systemReason(m_faults.writeErrno));
        }
        m_real->writeAt(offset, data);
        // Reached only by writes that went through whole; cut ones are not counted.
        ++m_faults.writes;
    }

    void sync() override
    {
        if (auto e = takeFault(m_faults.sync))
            throw zrv::FileError(zrv::FileAction::Write, name(), zrv::systemReason(*e));
        m_real->sync();
        ++m_faults.syncs;
    }

    void truncate(std::uint64_t size) override { m_real->truncate(size); }
    void close() override { m_real->close(); }
    zrv::NameLeads whereNameLeads() override { return m_real->whereNameLeads(); }
    void admitReaders() override { m_real->admitReaders(); }
    bool beginSave() override { return m_real->beginSave(); }
    void endSave() override { m_real->endSave(); }

private:
    std::unique_ptr<zrv::OsFile> m_real;
    Faults &m_faults;
};

} // namespace

std::unique_ptr<zrv::OsFile> FaultyFileSystem::openLocked(const std::string &name)
{
    // Thrown before the real file is touched. The three openers share this one fault, so the first
    // to run takes it.
    if (auto e = takeFault(faults.open))
        throw zrv::FileError(zrv::FileAction::Open, name, zrv::systemReason(*e));
    return std::make_unique<FaultyFile>(m_real.openLocked(name), faults);
}

std::unique_ptr<zrv::OsFile> FaultyFileSystem::openShared(const std::string &name)
{
    if (auto e = takeFault(faults.open))
        throw zrv::FileError(zrv::FileAction::Open, name, zrv::systemReason(*e));
    return std::make_unique<FaultyFile>(m_real.openShared(name), faults);
}

std::unique_ptr<zrv::OsFile> FaultyFileSystem::createOwnFile(const std::string &name)
{
    if (auto e = takeFault(faults.open))
        throw zrv::FileError(zrv::FileAction::Open, name, zrv::systemReason(*e));
    auto file = m_real.createOwnFile(name);
    // A null from the real call is passed on, since a wrapper around it would crash when used.
    return file ? std::make_unique<FaultyFile>(std::move(file), faults) : nullptr;
}

std::optional<zrv::SmallFile> FaultyFileSystem::readSmallFile(const std::string &name, std::size_t maxSize)
{
    // Matches the exact name and is not used up, so every read of that file fails while it is set.
    if (!faults.unreadable.empty() && name == faults.unreadable)
        throw zrv::FileError(zrv::FileAction::Read, name, zrv::systemReason(faults.unreadableErrno));
    return m_real.readSmallFile(name, maxSize);
}

} // namespace zrvtest
