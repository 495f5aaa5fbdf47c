// The decisions of the shared file protocol, over primitives that report what
// a test tells them to: a writer or readers holding the lock, a device, a name
// renamed over, a failing sync. Both systems' back ends go by these; here they
// are seen on any system, the outcomes only Windows or only POSIX can give
// included.
#include "filesystemprotocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace zrv {
namespace {

struct OpenCase {
    const char *label;
    bool created;
    EntryKind kind;
    // The exclusive lock is refused this many times before it is granted (-1: never).
    int exclusiveRefusals;
    // While it is refused, whether a shared lock is granted: readers hold it, not a writer.
    bool sharedGranted;
    // The name leads to another file after the lock this many times (-1: always).
    int renames;
    bool syncFails;
    // Empty when the open succeeds.
    std::string reason;
    // How many files of this name the open removes again.
    int removed;
};

void PrintTo(const OpenCase &c, std::ostream *out) { *out << c.label; }

class ScriptedFile : public OsFile {
public:
    explicit ScriptedFile(std::string name) : m_name(std::move(name)) {}
    const std::string &name() const override { return m_name; }
    std::uint64_t size() override { return 0; }
    std::size_t readAt(std::uint64_t, std::span<std::byte>) override { return 0; }
    void writeAt(std::uint64_t, std::span<const std::byte>) override {}
    void sync() override {}
    void truncate(std::uint64_t) override {}
    void close() override {}
    NameLeads whereNameLeads() override { return NameLeads::Here; }

private:
    std::string m_name;
};

class ScriptedFileSystem : public FileSystemProtocol {
public:
    explicit ScriptedFileSystem(const OpenCase &c) : m_case(c) {}

    int opens = 0;
    int removed = 0;
    int liveHandles = 0;
    int readerUnlocks = 0;
    // The program holding the file has admitted readers: it holds Writer.
    bool programAdmitsReaders = false;
    // Save is held exclusively for this many attempts (-1: always).
    int saveRefusals = 0;
    // The ranges this process holds now.
    std::multiset<LockRange> rangesHeld;

    bool sameFile(const std::string &, const std::string &) override { return false; }
    bool exists(const std::string &) override { return true; }
    bool removeFile(const std::string &) override { return false; }

protected:
    class Handle : public NativeHandle {
    public:
        explicit Handle(ScriptedFileSystem &fs) : m_fs(fs) { ++m_fs.liveHandles; }
        ~Handle() override { --m_fs.liveHandles; }
        EntryKind kind() override { return m_fs.m_case.kind; }
        std::uint64_t size() override { return 0; }
        LockOutcome tryLock(LockMode mode) override
        {
            const OpenCase &c = m_fs.m_case;
            if (mode == LockMode::Exclusive) {
                if (c.exclusiveRefusals < 0 || m_fs.m_exclusiveRefused < c.exclusiveRefusals) {
                    ++m_fs.m_exclusiveRefused;
                    return LockOutcome::Conflicts;
                }
                return LockOutcome::Taken;
            }
            return c.sharedGranted ? LockOutcome::Taken : LockOutcome::Conflicts;
        }
        void unlock() override { ++m_fs.readerUnlocks; }
        LockOutcome tryLockRange(LockRange range, LockMode) override
        {
            if (range == LockRange::Writer && m_fs.programAdmitsReaders)
                return LockOutcome::Conflicts;
            if (range == LockRange::Save && (m_fs.saveRefusals < 0 || m_fs.m_saveRefused < m_fs.saveRefusals)) {
                ++m_fs.m_saveRefused;
                return LockOutcome::Conflicts;
            }
            m_fs.rangesHeld.insert(range);
            return LockOutcome::Taken;
        }
        void unlockRange(LockRange range) override
        {
            const auto held = m_fs.rangesHeld.find(range);
            ASSERT_NE(held, m_fs.rangesHeld.end()) << "gave back a range it did not hold";
            m_fs.rangesHeld.erase(held);
        }
        FileIdentity identity() override { return {1, std::uint64_t(m_fs.opens)}; }
        std::size_t read(std::span<std::byte>) override { return 0; }
        void syncNewEntry() override
        {
            if (m_fs.m_case.syncFails)
                throw FileError(FileAction::Open, "data", "The disk is full.");
        }
        std::unique_ptr<OsFile> intoFile(const std::string &name) override
        {
            return std::make_unique<ScriptedFile>(name);
        }

    private:
        ScriptedFileSystem &m_fs;
    };

    std::optional<Entry> entryBeforeOpen(const std::string &, FileAction) override { return Entry{}; }
    bool looksBeforeOpening() const override { return false; }
    OpenedForWriting openForWriting(const std::string &) override
    {
        ++opens;
        return {std::make_unique<Handle>(*this), m_case.created};
    }
    // The opens under test never create a file this way: the name is taken.
    std::unique_ptr<NativeHandle> createNew(const std::string &) override { return nullptr; }
    std::unique_ptr<NativeHandle> openForReading(const std::string &, FileAction, bool) override
    {
        ++opens;
        return std::make_unique<Handle>(*this);
    }
    bool refusesOtherKindsWhole() const override { return true; }
    std::optional<FileIdentity> identityOfName(const std::string &, FileAction) override
    {
        // The open just made is identity {1, opens}; a rename shows another.
        const bool renamed = m_case.renames < 0 || m_renamed < m_case.renames;
        if (renamed)
            ++m_renamed;
        return FileIdentity{1, std::uint64_t(opens) + (renamed ? 1000 : 0)};
    }
    void removeCreated(const std::string &) noexcept override { ++removed; }

private:
    OpenCase m_case;
    int m_exclusiveRefused = 0;
    int m_renamed = 0;
    int m_saveRefused = 0;
};

// The reason call failed with; empty when it did not fail.
template <typename Call>
std::string reasonOf(Call &&call)
{
    try {
        call();
    } catch (const FileError &e) {
        return e.reason();
    }
    return {};
}

class OpenLocked : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenLocked, TellsWhoHoldsTheFileAndRemovesOnlyWhatItCreated)
{
    const OpenCase &c = GetParam();
    ScriptedFileSystem fs(c);
    std::unique_ptr<OsFile> file;
    std::optional<FileError> error;
    try {
        file = fs.openLocked("data");
    } catch (const FileError &e) {
        error = e;
    }
    if (c.reason.empty()) {
        ASSERT_FALSE(error) << error->reason();
        EXPECT_EQ(file->name(), "data");
    } else {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->reason(), c.reason);
        EXPECT_EQ(error->action(), FileAction::Open);
        EXPECT_EQ(error->fileName(), "data");
    }
    EXPECT_EQ(fs.removed, c.removed);
    EXPECT_EQ(fs.liveHandles, 0) << "a handle of a failed or finished open stays open";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenLocked,
    testing::Values(
        OpenCase{"Free", false, EntryKind::Regular, 0, true, 0, false, "", 0},
        OpenCase{"CreatedHere", true, EntryKind::Regular, 0, true, 0, false, "", 0},
        OpenCase{"AnotherCopy", false, EntryKind::Regular, -1, false, 0, false, kAlreadyOpenReason, 0},
        OpenCase{"AnotherCopyOfAFileCreatedHere", true, EntryKind::Regular, -1, false, 0, false, kAlreadyOpenReason, 1},
        OpenCase{"Device", true, EntryKind::Device, 0, true, 0, false, notRegularFileReason("a device"), 1},
        OpenCase{"Pipe", false, EntryKind::Pipe, 0, true, 0, false, notRegularFileReason("a pipe"), 0},
        OpenCase{"RenamedOverOnce", true, EntryKind::Regular, 0, true, 1, false, "", 0},
        OpenCase{"RenamedOverEveryTime", true, EntryKind::Regular, 0, true, -1, false, kReplacedWhileOpeningReason, 0},
        OpenCase{"NewEntryNotDurable", true, EntryKind::Regular, 0, true, 0, true, "The disk is full.", 1}),
    [](const testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.label); });

TEST(OpenLockedWaits, ForReadersAndGivesTheirSharedLockBack)
{
    ScriptedFileSystem fs(OpenCase{"ReadersForAMoment", false, EntryKind::Regular, 3, true, 0, false, "", 0});
    ASSERT_TRUE(fs.openLocked("data"));
    EXPECT_EQ(fs.readerUnlocks, 3);
    EXPECT_EQ(fs.opens, 1);
}

TEST(OpenLockedWaits, ForReadersOnlySoLongAndThenSaysTheyHoldIt)
{
    ScriptedFileSystem fs(OpenCase{"Readers", false, EntryKind::Regular, -1, true, 0, false, "", 0});
    EXPECT_EQ(reasonOf([&] { fs.openLocked("data"); }), kHeldByReaderReason);
    EXPECT_GT(fs.readerUnlocks, 1) << "gave up without waiting for the readers";
    EXPECT_EQ(fs.liveHandles, 0);
}

TEST(OpenLockedWaits, OpensAgainEachTimeTheNameIsRenamedOver)
{
    ScriptedFileSystem fs(OpenCase{"Renamed", false, EntryKind::Regular, 0, true, -1, false, "", 0});
    EXPECT_EQ(reasonOf([&] { fs.openLocked("data"); }), kReplacedWhileOpeningReason);
    EXPECT_EQ(fs.opens, kOpenAttempts);
}

TEST(OpenShared, RefusesWhileTheProgramHoldsTheFile)
{
    ScriptedFileSystem fs(OpenCase{"Writer", false, EntryKind::Regular, -1, false, 0, false, "", 0});
    EXPECT_EQ(reasonOf([&] { fs.openShared("data"); }), kHeldForWritingReason);
    EXPECT_EQ(fs.liveHandles, 0);
}

struct HeldCase {
    const char *label;
    bool whileHeld;             // openSharedWhileHeld, not openShared
    bool programAdmitsReaders;  // false: the holder is an older copy, or another writer
    int saveRefusals;
    std::string reason;         // empty when the open succeeds
};

void PrintTo(const HeldCase &c, std::ostream *out) { *out << c.label; }

class OpenSharedWhileHeld : public testing::TestWithParam<HeldCase> {};

// A reader let in holds Save, and only Save, until it closes; one refused holds nothing.
TEST_P(OpenSharedWhileHeld, ReadsBetweenTheProgramsSavesOnly)
{
    const HeldCase &c = GetParam();
    ScriptedFileSystem fs(OpenCase{"Writer", false, EntryKind::Regular, -1, false, 0, false, "", 0});
    fs.programAdmitsReaders = c.programAdmitsReaders;
    fs.saveRefusals = c.saveRefusals;
    std::unique_ptr<OsFile> file;
    const std::string reason = reasonOf([&] { file = c.whileHeld ? fs.openSharedWhileHeld("data") : fs.openShared("data"); });
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(fs.liveHandles, 0);
    if (c.reason.empty())
        EXPECT_EQ(fs.rangesHeld, std::multiset<LockRange>{LockRange::Save});
    else
        EXPECT_TRUE(fs.rangesHeld.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenSharedWhileHeld,
    testing::Values(HeldCase{"BetweenSaves", true, true, 0, ""},
                    HeldCase{"AfterASaveOfAMoment", true, true, 3, ""},
                    HeldCase{"NotThroughASaveThatGoesOn", true, true, -1, kBeingSavedReason},
                    HeldCase{"NotBesideAnOlderCopy", true, false, 0, kHeldForWritingReason},
                    HeldCase{"NotWhenAskedToKeepOut", false, true, 0, kHeldForWritingReason}),
    [](const testing::TestParamInfo<HeldCase> &info) { return std::string(info.param.label); });

struct OwnerCase {
    const char *entry;
    std::uint64_t owner;
};

void PrintTo(const OwnerCase &c, std::ostream *out) { *out << c.entry; }

class TemporaryOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(TemporaryOwner, IsReadOnlyFromATemporaryOfThatName)
{
    EXPECT_EQ(temporaryOwner(GetParam().entry, "ZRV32.dll", 0xFFFFFFFFu), GetParam().owner);
}

INSTANTIATE_TEST_SUITE_P(Entries, TemporaryOwner,
                         testing::Values(OwnerCase{".ZRV32.dll.123-4.tmp", 123},
                                         OwnerCase{".ZRV32.dll.4294967295-0.tmp", 4294967295u},
                                         OwnerCase{".ZRV32.dll.4294967296-0.tmp", 0},
                                         OwnerCase{".ZRV32.dll.-4.tmp", 0}, OwnerCase{".ZRV32.dll.123-.tmp", 0},
                                         OwnerCase{".ZRV32.dll.12a-4.tmp", 0}, OwnerCase{".ZRV32.dll.1-2-3.tmp", 0},
                                         OwnerCase{".ZRV32.dll.123-4.tmp.tmp", 0}, OwnerCase{"ZRV32.dll.123-4.tmp", 0},
                                         OwnerCase{".ZRV32.dllx.123-4.tmp", 0}, OwnerCase{".other.123-4.tmp", 0}));

TEST(TemporaryName, NamesItsOwner)
{
    EXPECT_EQ(temporaryOwner(temporaryName("ZRV32.dll", 4711, 9), "ZRV32.dll", 0xFFFFFFFFu), 4711u);
}

class ScriptedDirectory : public TemporaryListing {
public:
    std::vector<std::string> entries;
    std::set<std::uint64_t> alive;
    std::vector<std::string> removed;

    std::optional<std::vector<std::string>> listTemporaries(const std::string &) override { return entries; }
    bool processAlive(std::uint64_t pid) override { return alive.count(pid) != 0; }
    void removeTemporary(const std::string &entry) override { removed.push_back(entry); }
};

TEST(StaleTemporaries, OnlyThoseOfEndedWritersOfThatNameAreRemoved)
{
    ScriptedDirectory dir;
    dir.entries = {".ZRV32.dll.10-0.tmp", ".ZRV32.dll.11-0.tmp", ".ZRV32.dll.12-3.tmp", ".other.10-0.tmp",
                   "ZRV32.dll", ".ZRV32.dll.10-1.tmp"};
    dir.alive = {11};
    removeStaleTemporaries(dir, "ZRV32.dll", 12, 0xFFFFFFFFu);
    std::sort(dir.removed.begin(), dir.removed.end());
    EXPECT_EQ(dir.removed, (std::vector<std::string>{".ZRV32.dll.10-0.tmp", ".ZRV32.dll.10-1.tmp"}));
}

} // namespace
} // namespace zrv
