#include "faultyfilesystem.h"
#include "scratchdir.h"

#include "platform/osfile.h"
#include "platform/posixfilesystem.h"
#include "platform/textops.h"
#include "record/recordfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace zrv;
using zrvtest::readAll;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

Zapis named(const std::u16string &ime, const std::u16string &komentar = u"")
{
    Zapis z;
    assignFixed(z.Ime, ime);
    assignFixed(z.Komentar, komentar);
    return z;
}

std::string recordBytes(const Zapis &z)
{
    const auto b = z.toBytes();
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

struct CountCase {
    std::uint64_t length;
    std::int64_t count;
    friend std::ostream &operator<<(std::ostream &os, const CountCase &c) { return os << c.length << " bytes"; }
};

class RecordCount : public testing::TestWithParam<CountCase> {};

TEST_P(RecordCount, RoundsLengthToNearestRecordAndIsAtLeastOne)
{
    EXPECT_EQ(RecordFile::recordCount(GetParam().length), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordCount,
                         testing::Values(CountCase{0, 1}, CountCase{87, 1}, CountCase{88, 1}, CountCase{174, 1},
                                         CountCase{175, 1}, CountCase{262, 1}, CountCase{263, 2},
                                         CountCase{350, 2}, CountCase{437, 2}, CountCase{438, 3},
                                         CountCase{525, 3}, CountCase{2147483647ull * 175, 2147483647},
                                         CountCase{2147483648ull * 175, 2147483648ll}));

TEST(RecordFile, NewFileIsCreatedEmptyAndStaysEmptyUntilWritten)
{
    ScratchDir dir;
    PosixFileSystem fs;
    RecordFile file(fs, dir.file());
    EXPECT_TRUE(std::filesystem::exists(dir.file()));
    EXPECT_EQ(file.length(), 0u);
    EXPECT_EQ(file.read(1), Zapis());
    EXPECT_EQ(std::filesystem::file_size(dir.file()), 0u);
    file.write(1, named(u"Doom"));
    EXPECT_EQ(std::filesystem::file_size(dir.file()), 175u);
}

TEST(RecordFile, RecordsPastTheEndAndMissingBytesReadAsBlanks)
{
    ScratchDir dir;
    const Zapis first = named(u"Quake", u"0x00401000");
    writeAll(dir.file(), recordBytes(first) + "Partial");
    PosixFileSystem fs;
    RecordFile file(fs, dir.file());
    EXPECT_EQ(file.read(1), first);
    EXPECT_EQ(file.read(2), named(u"Partial"));
    EXPECT_EQ(file.read(3), Zapis());
    EXPECT_EQ(file.read(1000000), Zapis());
}

TEST(RecordFile, WritesReplaceInPlaceAndAppendGrowsByOneRecord)
{
    ScratchDir dir;
    writeAll(dir.file(), recordBytes(named(u"a")) + recordBytes(named(u"b")) + recordBytes(named(u"c")));
    PosixFileSystem fs;
    RecordFile file(fs, dir.file());
    file.write(2, named(u"B"));
    EXPECT_EQ(std::filesystem::file_size(dir.file()), 525u);
    file.write(4, named(u"d"));
    EXPECT_EQ(std::filesystem::file_size(dir.file()), 700u);
    EXPECT_EQ(file.length(), 700u);
    EXPECT_EQ(readAll(dir.file()),
              recordBytes(named(u"a")) + recordBytes(named(u"B")) + recordBytes(named(u"c")) + recordBytes(named(u"d")));
}

TEST(RecordFile, AppendAfterPartialRecordFillsItsMissingBytesWithBlanks)
{
    ScratchDir dir;
    writeAll(dir.file(), recordBytes(named(u"one")) + "tw");
    PosixFileSystem fs;
    RecordFile file(fs, dir.file());
    file.write(3, named(u"three"));
    EXPECT_EQ(readAll(dir.file()), recordBytes(named(u"one")) + recordBytes(named(u"tw")) + recordBytes(named(u"three")));
}

TEST(RecordFile, EveryByteValueSurvivesAnUneditedReadAndWrite)
{
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 350; ++i)
        bytes.push_back(char((i * 7 + 3) % 256));
    for (int i = 0; i < 256; ++i)
        bytes[std::size_t(i)] = char(i);
    writeAll(dir.file(), bytes);
    PosixFileSystem fs;
    RecordFile file(fs, dir.file());
    file.write(1, file.read(1));
    file.write(2, file.read(2));
    EXPECT_EQ(readAll(dir.file()), bytes);
}

// Records only the offsets it is asked for, so far-away records need no disk.
class OffsetRecorder : public FileSystem, public OsFile {
public:
    std::unique_ptr<OsFile> openLocked(const std::string &) override
    {
        struct Handle : OsFile {
            OffsetRecorder &r;
            explicit Handle(OffsetRecorder &o) : r(o) {}
            const std::string &name() const override { return r.name(); }
            std::uint64_t size() override { return r.size(); }
            std::size_t readAt(std::uint64_t o, std::span<std::byte> b) override { return r.readAt(o, b); }
            void writeAt(std::uint64_t o, std::span<const std::byte> d) override { r.writeAt(o, d); }
            void sync() override {}
            void truncate(std::uint64_t) override {}
            void close() override {}
        };
        return std::make_unique<Handle>(*this);
    }
    const std::string &name() const override { return m_name; }
    std::uint64_t size() override { return length; }
    std::size_t readAt(std::uint64_t offset, std::span<std::byte>) override
    {
        offsets.push_back(offset);
        return 0;
    }
    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        offsets.push_back(offset);
        length = std::max(length, offset + data.size());
    }
    void sync() override {}
    void truncate(std::uint64_t) override {}
    void close() override {}

    std::uint64_t length = 0;
    std::vector<std::uint64_t> offsets;

private:
    std::string m_name = "ZRV32.dll";
};

TEST(RecordFile, OffsetsAreSixtyFourBit)
{
    OffsetRecorder fs;
    fs.length = 2147483646ull * 175;
    RecordFile file(fs, "ZRV32.dll");
    file.read(2147483647);
    file.write(2147483647, Zapis());
    ASSERT_EQ(fs.offsets.size(), 2u);
    EXPECT_EQ(fs.offsets[0], 375809638050ull);
    EXPECT_EQ(fs.offsets[1], 375809638050ull);
    EXPECT_EQ(file.length(), 2147483647ull * 175);
}

struct WriteFault {
    const char *label;
    std::optional<std::size_t> cut;
    std::optional<int> sync;
    std::int32_t record;
    bool readFirst = false; // the record is read before it is written, as the cursor does
    friend std::ostream &operator<<(std::ostream &os, const WriteFault &c) { return os << c.label; }
};

class FailedWrite : public testing::TestWithParam<WriteFault> {};

TEST_P(FailedWrite, LeavesFileAsItWasAndReportsTheSystemReason)
{
    ScratchDir dir;
    const std::string before = recordBytes(named(u"a", u"first")) + recordBytes(named(u"b", u"second")) + "tail";
    writeAll(dir.file(), before);
    zrvtest::FaultyFileSystem fs;
    RecordFile file(fs, dir.file());
    if (GetParam().readFirst)
        file.read(GetParam().record);
    fs.faults.writeCut = GetParam().cut;
    fs.faults.sync = GetParam().sync;
    try {
        file.write(GetParam().record, named(u"CHANGED", u"CHANGED"));
        FAIL() << "write reported success";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_NE(std::string(e.what()).find(dir.file()), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(e.reason()), std::string::npos);
    }
    EXPECT_EQ(readAll(dir.file()), before);
    EXPECT_EQ(file.length(), before.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedWrite,
                         testing::Values(WriteFault{"NothingWritten", 0, {}, 1},
                                         WriteFault{"HalfOfExistingRecord", 80, {}, 2},
                                         WriteFault{"PartOfPartialRecord", 120, {}, 3},
                                         WriteFault{"HalfOfAppend", 90, {}, 4},
                                         WriteFault{"SyncOfOverwrite", {}, EIO, 1},
                                         WriteFault{"SyncOfAppend", {}, EIO, 4},
                                         WriteFault{"HalfOfRecordJustRead", 80, {}, 2, true},
                                         WriteFault{"PartOfPartialRecordJustRead", 120, {}, 3, true},
                                         WriteFault{"SyncOfRecordJustRead", {}, EIO, 1, true}),
                         [](const auto &info) { return std::string(info.param.label); });

// When a move saved the record but could not read the next one, the cursor
// stays and saves the same record again; that save, failing, must put back
// what the first one wrote.
TEST(RecordFile, FailedWriteAfterASuccessfulOneRestoresWhatThatOneWrote)
{
    ScratchDir dir;
    writeAll(dir.file(), recordBytes(named(u"one")) + recordBytes(named(u"two")));
    zrvtest::FaultyFileSystem fs;
    RecordFile file(fs, dir.file());
    EXPECT_EQ(file.read(2), named(u"two"));
    file.write(2, named(u"TWO"));
    const std::string before = readAll(dir.file());
    ASSERT_EQ(before, recordBytes(named(u"one")) + recordBytes(named(u"TWO")));
    fs.faults.writeCut = 100;
    EXPECT_THROW(file.write(2, named(u"CHANGED", u"CHANGED")), FileError);
    EXPECT_EQ(readAll(dir.file()), before);
}

TEST(RecordFile, DiskFullOnARealDevice)
{
    ScratchDir dir;
    std::filesystem::create_symlink("/dev/full", dir.file());
    PosixFileSystem fs;
    RecordFile file(fs, dir.file());
    try {
        file.write(1, named(u"x"));
        FAIL() << "write to a full disk reported success";
    } catch (const FileError &e) {
        EXPECT_EQ(e.reason(), systemReason(ENOSPC));
    }
    EXPECT_EQ(file.length(), 0u);
}

struct OpenFailure {
    const char *label;
    void (*prepare)(const ScratchDir &);
    int errorNumber;
    friend std::ostream &operator<<(std::ostream &os, const OpenFailure &c) { return os << c.label; }
};

class FailedOpen : public testing::TestWithParam<OpenFailure> {};

TEST_P(FailedOpen, ReportsNameAndReasonAndCreatesNothing)
{
    ScratchDir dir;
    GetParam().prepare(dir);
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(dir.file()));
    PosixFileSystem fs;
    try {
        RecordFile file(fs, dir.file());
        FAIL() << "open reported success";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Open);
        EXPECT_EQ(e.reason(), systemReason(GetParam().errorNumber));
        EXPECT_NE(std::string(e.what()).find("ZRV32.dll"), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir.file())), existed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpen,
    testing::Values(OpenFailure{"IsADirectory", [](const ScratchDir &d) { std::filesystem::create_directory(d.file()); }, EISDIR},
                    OpenFailure{"DirectoryMissing", [](const ScratchDir &d) { std::filesystem::remove(d.path()); }, ENOENT},
                    OpenFailure{"DanglingLinkIntoMissingDirectory",
                                [](const ScratchDir &d) { std::filesystem::create_symlink(d.file("gone/ZRV32.dll"), d.file()); },
                                ENOENT}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(RecordFile, SecondOpenOfTheSameFileIsRefusedUntilTheFirstCloses)
{
    ScratchDir dir;
    PosixFileSystem fs;
    auto first = std::make_unique<RecordFile>(fs, dir.file());
    try {
        RecordFile second(fs, dir.file());
        FAIL() << "two writers were let in";
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("another copy"), std::string::npos);
    }
    first->close();
    first.reset();
    EXPECT_NO_THROW(RecordFile again(fs, dir.file()));
}

// Root may write anything, so the permission check runs as an unprivileged user.
TEST(RecordFile, FileTheUserMayNotWriteIsRefused)
{
    ScratchDir dir;
    writeAll(dir.file(), recordBytes(named(u"kept")));
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                                 | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                                 | std::filesystem::perms::others_exec);
    std::filesystem::permissions(dir.file(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                                 | std::filesystem::perms::others_read);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        if (geteuid() == 0)
            _exit(3);
        PosixFileSystem fs;
        try {
            RecordFile file(fs, dir.file());
        } catch (const FileError &e) {
            _exit(e.reason() == systemReason(EACCES) ? 0 : 1);
        }
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no unprivileged user to run the check as";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong reason, 2: opened for writing";
    EXPECT_EQ(readAll(dir.file()), recordBytes(named(u"kept")));
}

} // namespace
