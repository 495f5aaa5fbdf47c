/*
 * Checks that a file of 175-byte records reads, grows and saves as expected, and that a refused
 * open or failed save leaves the bytes on disk as they were. A typical test seeds a file in its
 * own scratch directory before opening it, since opening takes a lock, then works through
 * RecordFile and compares the result with bytes read back by name. Cases with variants are a small
 * struct, a fixture and a TEST_P body fed by an INSTANTIATE list. Failures come from file systems
 * put in place of the native one, from limits and permissions set on the real system, or from a
 * second handle holding a lock.
 */
#include "faultyfilesystem.h"
#include "nativereason.h"
#ifndef _WIN32
#include "nofilegrowth.h"
#endif
#include "recordbytes.h"
#include "scratchdir.h"
#include "testnames.h"

#include "nativefilesystem.h"
#include "filesystem.h"
#include "textops.h"
#include "recordfile.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace zrv;
using zrvtest::nativeReason;
using zrvtest::pathOf;
using zrvtest::readAll;
using zrvtest::bytesOf;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

// Builds a record from two of its fields; the other fields keep what a default Zapis holds. Most
// expected file contents are made by passing such a record to bytesOf.
Zapis named(const std::u16string &ime, const std::u16string &komentar = u"")
{
    Zapis z;
    z.assign(Field::Ime, ime);
    z.assign(Field::Komentar, komentar);
    return z;
}

// The stream operator lets googletest name a failing case as, say, "87 bytes" rather than dump the
// struct's raw bytes. The other case structs here define it for the same reason.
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

// The cases sit in pairs on each side of a half record. 262 / 175 is 1.497 and gives 1, while 263
// / 175 is 1.503 and gives 2; 175 is odd, so no length is an exact tie. Lengths 0 and 87 would
// round to 0 and are raised to 1. The last case has a count one above the largest 32-bit signed
// value, so the result must be held in 64 bits.
INSTANTIATE_TEST_SUITE_P(Lengths, RecordCount,
                         testing::Values(CountCase{0, 1}, CountCase{87, 1}, CountCase{88, 1}, CountCase{174, 1},
                                         CountCase{175, 1}, CountCase{262, 1}, CountCase{263, 2},
                                         CountCase{350, 2}, CountCase{437, 2}, CountCase{438, 3},
                                         CountCase{525, 3}, CountCase{2147483647ull * 175, 2147483647},
                                         CountCase{2147483648ull * 175, 2147483648ll}));

// Opening creates the file, but reading record 1 of an empty file must not grow it: the size on
// disk is checked again after the read. Only the write adds bytes, one full record of 175.
TEST(RecordFile, NewFileIsCreatedEmptyAndStaysEmptyUntilWritten)
{
    ScratchDir dir;
    NativeFileSystem fs;
    RecordFile file(fs, dir.file());
    EXPECT_TRUE(std::filesystem::exists(pathOf(dir.file())));
    EXPECT_EQ(file.length(), 0u);
    EXPECT_EQ(zrvtest::readRecord(file, 1), Zapis());
    EXPECT_EQ(std::filesystem::file_size(pathOf(dir.file())), 0u);
    file.write(1, named(u"Doom"));
    EXPECT_EQ(std::filesystem::file_size(pathOf(dir.file())), 175u);
}

// The file ends 7 bytes into record 2. Those bytes are the start of the Ime field, so the record
// reads as "Partial" with the rest blank. Records 3 and 1000000 start past the end and come back
// as blank records, not as errors.
TEST(RecordFile, RecordsPastTheEndAndMissingBytesReadAsBlanks)
{
    ScratchDir dir;
    const Zapis first = named(u"Quake", u"0x00401000");
    writeAll(dir.file(), bytesOf(first) + "Partial");
    NativeFileSystem fs;
    RecordFile file(fs, dir.file());
    EXPECT_EQ(zrvtest::readRecord(file, 1), first);
    EXPECT_EQ(zrvtest::readRecord(file, 2), named(u"Partial"));
    EXPECT_EQ(zrvtest::readRecord(file, 3), Zapis());
    EXPECT_EQ(zrvtest::readRecord(file, 1000000), Zapis());
}

// Record n starts at (n - 1) * 175. Record 2 therefore covers bytes 175 to 349 and leaves the size
// at 525, while record 4 starts exactly at 525, so writing it takes the file to 700 with no gap to
// fill.
TEST(RecordFile, WritesReplaceInPlaceAndAppendGrowsByOneRecord)
{
    ScratchDir dir;
    writeAll(dir.file(), bytesOf(named(u"a")) + bytesOf(named(u"b")) + bytesOf(named(u"c")));
    NativeFileSystem fs;
    RecordFile file(fs, dir.file());
    file.write(2, named(u"B"));
    EXPECT_EQ(std::filesystem::file_size(pathOf(dir.file())), 525u);
    file.write(4, named(u"d"));
    EXPECT_EQ(std::filesystem::file_size(pathOf(dir.file())), 700u);
    EXPECT_EQ(file.length(), 700u);
    EXPECT_EQ(readAll(dir.file()),
              bytesOf(named(u"a")) + bytesOf(named(u"B")) + bytesOf(named(u"c")) + bytesOf(named(u"d")));
}

// One write beyond the end of the file: what the file holds first, the record number written, and
// the bytes expected in front of that record afterwards.
struct PastTheEnd {
    const char *label;
    std::string before;
    std::int32_t record;
    std::string after; // with the written record last
    friend std::ostream &operator<<(std::ostream &os, const PastTheEnd &c) { return os << c.label; }
};

class WritePastTheEnd : public testing::TestWithParam<PastTheEnd> {};

// The gap before the record is written as blanks, not left to the file
// system, which would fill it with zero bytes.
TEST_P(WritePastTheEnd, FillsTheGapWithBlanks)
{
    ScratchDir dir;
    writeAll(dir.file(), GetParam().before);
    NativeFileSystem fs;
    RecordFile file(fs, dir.file());
    file.write(GetParam().record, named(u"last"));
    const std::string expected = GetParam().after + bytesOf(named(u"last"));
    EXPECT_EQ(readAll(dir.file()), expected);
    EXPECT_EQ(file.length(), expected.size());
}

// In the first case the file is 177 bytes long and record 3 starts at 350, so bytes 177 to 349
// must become blanks, which completes "tw" into a proper record 2. In the second, record 4 starts
// at 525 and two whole blank records fill bytes 175 to 524. In the third, record 2 of an empty
// file needs one blank record before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WritePastTheEnd,
    testing::Values(PastTheEnd{"IntoAPartialRecord", bytesOf(named(u"one")) + "tw", 3,
                               bytesOf(named(u"one")) + bytesOf(named(u"tw"))},
                    PastTheEnd{"OverWholeMissingRecords", bytesOf(named(u"one")), 4,
                               bytesOf(named(u"one")) + bytesOf(Zapis()) + bytesOf(Zapis())},
                    PastTheEnd{"IntoAnEmptyFile", "", 2, bytesOf(Zapis())}),
    zrvtest::labelOf<PastTheEnd>);

// The cursor saves the boxes' texts straight into the file's bytes: they must
// come out as assigning them to a record and encoding it does.
TEST(Zapis, FieldTextsEncodeAsTheRecordTheyAssign)
{
    // Four texts of 130 characters come to 520, far more than the 175 bytes of a record, so this
    // case checks that both ways of encoding cut overlong text alike.
    const std::u16string longText(130, u'w');
    const std::vector<std::array<std::u16string_view, 4>> cases{
        {u"Quake Arena", u"", u"", u"0x0040A1C8 health\r\n0x0040B2F0 ammo"},
        {u"", u"", u"", u""},
        {longText, longText, longText, longText},
        {u"  leading", u"\u20AC\u0160 caf\u00E9", u"12345678", u"\u4E2D not in the code page \u0416"},
        {u"exactly thirty characters long", u"abcdefghijklmnopqrstuvwxyzabcd", u"fifteen chars !", u"x"},
    };
    for (const auto &texts : cases) {
        Zapis assigned;
        // The value of each Field is used as the index into the array of texts, so the texts in
        // the cases above must stand in the order of the Field values.
        for (const FieldInfo &f : kFields)
            assigned.assign(f.field, texts[std::size_t(f.field)]);
        std::array<std::byte, Zapis::Size> bytes;
        // Filling the buffer first shows up bytes that encodeFields leaves unwritten: they would
        // keep 0xEE and differ from the record's own encoding.
        bytes.fill(std::byte{0xEE});
        Zapis::encodeFields(texts, bytes);
        EXPECT_EQ(bytes, assigned.toBytes()) << bytesOf(assigned);
    }
}

// Text conversion must not lose bytes that nobody edited, control characters and zero bytes
// included, so a read followed by a write of the same record has to give back the same file.
TEST(RecordFile, EveryByteValueSurvivesAnUneditedReadAndWrite)
{
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 350; ++i)
        bytes.push_back(char((i * 7 + 3) % 256));
    // The first 256 bytes become the values 0 to 255 in order: 0 to 174 fill record 1 and 175 to
    // 255 open record 2. The remaining 94 bytes keep the pattern from the loop above, starting
    // with (256 * 7 + 3) % 256 = 3.
    for (int i = 0; i < 256; ++i)
        bytes[std::size_t(i)] = char(i);
    writeAll(dir.file(), bytes);
    NativeFileSystem fs;
    RecordFile file(fs, dir.file());
    file.write(1, zrvtest::readRecord(file, 1));
    file.write(2, zrvtest::readRecord(file, 2));
    EXPECT_EQ(readAll(dir.file()), bytes);
}

// Records only the offsets it is asked for, so far-away records need no disk.
class OffsetRecorder : public FileSystem, public OsFile {
public:
    std::unique_ptr<OsFile> openLocked(const std::string &) override
    {
        // The caller owns and destroys the OsFile it gets, but the recorder itself lives on the
        // test's stack. This small handle is what gets destroyed, and it forwards reads, writes
        // and size to the recorder by reference, so the recorder must outlive any file opened
        // through it.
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
            NameLeads whereNameLeads() override { return NameLeads::Here; }
        };
        return std::make_unique<Handle>(*this);
    }
    std::unique_ptr<OsFile> openShared(const std::string &name) override { return openLocked(name); }
    // This call and the two after it throw instead of returning a made-up answer, so a change that
    // makes this test depend on them fails loudly.
    bool writeNewFile(const std::string &, std::span<const std::byte>, bool) override
    {
        throw std::logic_error("whole files are not part of this test");
    }
    bool sameFile(const std::string &, const std::string &) override
    {
        throw std::logic_error("whole files are not part of this test");
    }
    bool exists(const std::string &) override
    {
        throw std::logic_error("whole files are not part of this test");
    }
    std::optional<std::vector<std::byte>> readWholeFile(const std::string &) override { return std::nullopt; }
    bool removeFile(const std::string &) override { return false; }
    const std::string &name() const override { return m_name; }
    std::uint64_t size() override { return length; }
    // Returning 0 means no bytes were there, so the record reads as blanks, whatever length says.
    // The offset is still noted, which is all the test needs.
    std::size_t readAt(std::uint64_t offset, std::span<std::byte>) override
    {
        offsets.push_back(offset);
        return 0;
    }
    // Length grows as a real file's would, to the end of the furthest write, so that the size
    // reported after an append is right although no data is kept.
    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        offsets.push_back(offset);
        length = std::max(length, offset + data.size());
    }
    void sync() override {}
    void truncate(std::uint64_t) override {}
    void close() override {}
    NameLeads whereNameLeads() override { return NameLeads::Here; }

    std::uint64_t length = 0;
    std::vector<std::uint64_t> offsets;

private:
    std::string m_name = "ZRV32.dll";
};

// The length is set to 2147483646 records, so record 2147483647 starts exactly at the end and its
// write has no gap to fill first. Its offset is 2147483646 * 175 = 375809638050; cut to 32 bits it
// would be 2147483298. Exactly two offsets are expected, one from the read and one from the write,
// so opening must not read through this handle, nor may the write read the record again.
TEST(RecordFile, OffsetsAreSixtyFourBit)
{
    OffsetRecorder fs;
    fs.length = 2147483646ull * 175;
    RecordFile file(fs, "ZRV32.dll");
    zrvtest::readRecord(file, 2147483647);
    file.write(2147483647, Zapis());
    ASSERT_EQ(fs.offsets.size(), 2u);
    EXPECT_EQ(fs.offsets[0], 375809638050ull);
    EXPECT_EQ(fs.offsets[1], 375809638050ull);
    EXPECT_EQ(file.length(), 2147483647ull * 175);
}

// Windows reads the offsets from 2^63 up as requests ("at the file pointer",
// "at the end"), POSIX as errors; the file layer refuses them on both.
TEST(OsFile, OffsetsPastTheLargestFilePositionAreRefused)
{
    ScratchDir dir;
    writeAll(dir.file(), "kept");
    NativeFileSystem fs;
    auto file = fs.openLocked(dir.file());
    std::array<std::byte, 2> bytes{};
    // The largest offset plus the 2 bytes of the buffer wraps round to 1 in 64 bits, so a range
    // check that only adds and compares would let it pass. ADD_FAILURE is used below rather than
    // FAIL so that the remaining offsets are still tried.
    for (const std::uint64_t offset : {~std::uint64_t(0), ~std::uint64_t(0) - 1, std::uint64_t(1) << 63}) {
        SCOPED_TRACE(offset);
        try {
            file->readAt(offset, bytes);
            ADD_FAILURE() << "read reported success";
        } catch (const FileError &e) {
            EXPECT_EQ(e.action(), FileAction::Read);
        }
        try {
            file->writeAt(offset, bytes);
            ADD_FAILURE() << "write reported success";
        } catch (const FileError &e) {
            EXPECT_EQ(e.action(), FileAction::Write);
        }
    }
    file->close();
    EXPECT_EQ(readAll(dir.file()), "kept");
}

// A save that is made to fail, either part-way through its bytes (cut) or at the sync after them
// (sync, an errno value). An empty optional leaves that fault off.
struct WriteFault {
    const char *label;
    std::optional<std::size_t> cut;
    std::optional<int> sync;
    std::int32_t record;
    bool readFirst = false; // the record is read before it is written, as the cursor does
    friend std::ostream &operator<<(std::ostream &os, const WriteFault &c) { return os << c.label; }
};

class FailedWrite : public testing::TestWithParam<WriteFault> {};

// The file holds two full records and 4 bytes more, 354 in all, so the cases can hit an existing
// record, the partial one and the space past the end. Both the contents on disk and the length
// RecordFile reports must be back to their old values after the failure.
TEST_P(FailedWrite, LeavesFileAsItWasAndReportsTheSystemReason)
{
    ScratchDir dir;
    const std::string before = bytesOf(named(u"a", u"first")) + bytesOf(named(u"b", u"second")) + "tail";
    writeAll(dir.file(), before);
    zrvtest::FaultyFileSystem fs;
    RecordFile file(fs, dir.file());
    if (GetParam().readFirst)
        zrvtest::readRecord(file, GetParam().record);
    // The faults are set only after the open and the optional read, so that they strike the write
    // alone.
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

// Writing record 3 covers the 4 bytes of "tail" and goes on past the end, so undoing it takes both
// putting those bytes back and shortening the file to 354. Record 4 starts at 525, so its write
// also has a gap of 171 bytes to undo. In the sync cases the new bytes may already be in the file
// and must still be taken out. The last three repeat earlier faults on a record that was read
// first.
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
                         zrvtest::labelOf<WriteFault>);

// When a move saved the record but could not read the next one, the cursor
// stays and saves the same record again; that save, failing, must put back
// what the first one wrote.
TEST(RecordFile, FailedWriteAfterASuccessfulOneRestoresWhatThatOneWrote)
{
    ScratchDir dir;
    writeAll(dir.file(), bytesOf(named(u"one")) + bytesOf(named(u"two")));
    zrvtest::FaultyFileSystem fs;
    RecordFile file(fs, dir.file());
    // Reading first matters: old bytes remembered from this read are out of date once the write
    // below succeeds, and an undo based on them would bring back "two" instead of "TWO".
    EXPECT_EQ(zrvtest::readRecord(file, 2), named(u"two"));
    file.write(2, named(u"TWO"));
    const std::string before = readAll(dir.file());
    ASSERT_EQ(before, bytesOf(named(u"one")) + bytesOf(named(u"TWO")));
    fs.faults.writeCut = 100;
    EXPECT_THROW(file.write(2, named(u"CHANGED", u"CHANGED")), FileError);
    EXPECT_EQ(readAll(dir.file()), before);
}

#ifndef _WIN32
// A real refusal by the system: while the limit holds, no file of this
// process may grow, and a write that would grow one fails with EFBIG.
TEST(RecordFile, WriteRefusedByTheSystemLeavesTheFileEmpty)
{
    ScratchDir dir;
    NativeFileSystem fs;
    RecordFile file(fs, dir.file());
    {
        // The limit applies to the whole process, so it is held only in this inner block and is
        // gone before the checks that follow.
        zrvtest::NoFileGrowth noGrowth;
        ASSERT_TRUE(noGrowth.active());
        try {
            file.write(1, named(u"x"));
            ADD_FAILURE() << "a write past the size limit reported success";
        } catch (const FileError &e) {
            EXPECT_EQ(e.reason(), systemReason(EFBIG));
        }
    }
    EXPECT_EQ(file.length(), 0u);
    EXPECT_EQ(readAll(dir.file()), "");
}
#endif

// A way to make the open fail: prepare runs on the empty scratch directory before the open, and
// errorCode is the system's own code, an errno value or a Windows error, that the reason must
// match.
struct OpenFailure {
    const char *label;
    void (*prepare)(const ScratchDir &);
    std::uint32_t errorCode;
    friend std::ostream &operator<<(std::ostream &os, const OpenFailure &c) { return os << c.label; }
};

class FailedOpen : public testing::TestWithParam<OpenFailure> {};

TEST_P(FailedOpen, ReportsNameAndReasonAndCreatesNothing)
{
    ScratchDir dir;
    GetParam().prepare(dir);
    // symlink_status looks at the link itself. A plain exists follows it and would call a dangling
    // link missing, both before and after, so a link that was removed would go unnoticed.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(pathOf(dir.file())));
    NativeFileSystem fs;
    try {
        RecordFile file(fs, dir.file());
        FAIL() << "open reported success";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Open);
        EXPECT_EQ(e.reason(), nativeReason(GetParam().errorCode));
        EXPECT_NE(std::string(e.what()).find(e.reason()), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("ZRV32.dll"), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(pathOf(dir.file()))), existed);
}

void makeDirectory(const ScratchDir &d) { std::filesystem::create_directory(pathOf(d.file())); }
// Removes the scratch directory itself, so the data file has no directory to be created in. This
// works only while the directory is still empty.
void removeDirectory(const ScratchDir &d) { std::filesystem::remove(d.path()); }

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Cases, FailedOpen,
                         testing::Values(OpenFailure{"IsADirectory", makeDirectory, ERROR_ACCESS_DENIED},
                                         OpenFailure{"DirectoryMissing", removeDirectory, ERROR_PATH_NOT_FOUND}),
                         zrvtest::labelOf<OpenFailure>);
#else
// In the link case the name exists but leads into a directory that does not, so creating the file
// through the link fails with ENOENT just as a missing directory does. A directory in the file's
// place is tested on this side with the other things that are not regular files.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpen,
    testing::Values(OpenFailure{"DirectoryMissing", removeDirectory, ENOENT},
                    OpenFailure{"DanglingLinkIntoMissingDirectory",
                                [](const ScratchDir &d) { std::filesystem::create_symlink(d.file("gone/ZRV32.dll"), d.file()); },
                                ENOENT}),
    zrvtest::labelOf<OpenFailure>);
#endif

#ifndef _WIN32
struct NotAFile {
    const char *label;
    void (*prepare)(const ScratchDir &);
    // Goes into notRegularFileReason to build the expected text, so it must match the wording the
    // file layer uses for that kind.
    const char *kind;
    friend std::ostream &operator<<(std::ostream &os, const NotAFile &c) { return os << c.label; }
};

void makeFifo(const std::string &name)
{
    ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
}

// Binding a Unix socket to a path creates a node there, and closing the descriptor does not remove
// it, so the name still leads to a socket when the test opens it.
void makeSocket(const std::string &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves at least one byte free after the name. copy adds no terminator,
    // so the zero left by the initialisation above ends the path.
    ASSERT_LT(name.size(), sizeof address.sun_path);
    name.copy(address.sun_path, name.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
}

class NotARegularFile : public testing::TestWithParam<NotAFile> {};

// Whatever the name leads to is neither read as records nor written: the
// program and the tool refuse it by what it is, and no journal appears.
TEST_P(NotARegularFile, IsRefusedForWritingAndForReading)
{
    ScratchDir dir;
    GetParam().prepare(dir);
    NativeFileSystem fs;
    for (auto access : {RecordFile::Access::Write, RecordFile::Access::ReadOnly}) {
        try {
            RecordFile file(fs, dir.file(), access);
            FAIL() << "opened as a data file";
        } catch (const FileError &e) {
            EXPECT_EQ(e.action(), FileAction::Open);
            EXPECT_EQ(e.reason(), notRegularFileReason(GetParam().kind));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(pathOf(journalNameOf(dir.file()))));
}

// A FIFO with no writer makes an ordinary blocking open for reading wait, so if the kind were not
// noticed in time these cases could hang rather than fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotARegularFile,
    testing::Values(
        NotAFile{"LinkToADevice", [](const ScratchDir &d) { std::filesystem::create_symlink("/dev/zero", pathOf(d.file())); },
                 "a device"},
        NotAFile{"Fifo", [](const ScratchDir &d) { makeFifo(d.file()); }, "a FIFO (a named pipe)"},
        NotAFile{"LinkToAFifo",
                 [](const ScratchDir &d) {
                     makeFifo(d.file("pipe"));
                     // The target is relative and is resolved from the link's own directory, so it
                     // finds the FIFO made just above wherever the test is run from.
                     std::filesystem::create_symlink("pipe", pathOf(d.file()));
                 },
                 "a FIFO (a named pipe)"},
        NotAFile{"Socket", [](const ScratchDir &d) { makeSocket(d.file()); }, "a socket"},
        NotAFile{"Directory", makeDirectory, "a directory"}),
    [](const auto &info) { return std::string(info.param.label); });
#endif

// Puts another file in the name's place between the open and the lock, as a
// replacing write elsewhere may: the first times calls, or every time.
class ReplacingFileSystem : public NativeFileSystem {
public:
    int times = 0;
    int calls = 0;

protected:
    void beforeLock(const std::string &name) override
    {
        // The counter goes up on every call, also when nothing is replaced. With times at 1, the
        // first call replaces the file with "other1" and the second finds 1 >= 1 and leaves it, so
        // a second attempt to open can succeed.
        if (calls++ >= times)
            return;
        const std::string other = name + ".new";
        writeAll(other, "other" + std::to_string(calls));
        std::error_code ec;
        std::filesystem::rename(pathOf(other), pathOf(name), ec);
        // A failed rename is remembered rather than reported, because some systems do not let an
        // open file be replaced; the test then skips instead of failing.
        renameFailed = renameFailed || bool(ec);
    }

public:
    bool renameFailed = false;
};

struct Replaced {
    const char *label;
    int times;
    bool opens;
    friend std::ostream &operator<<(std::ostream &os, const Replaced &c) { return os << c.label; }
};

class ReplacedWhileOpening : public testing::TestWithParam<Replaced> {};

// After a single replacement the open must end up with the new file, not with a lock on the old
// one that no longer has a name. With a replacement at every attempt it must give up with a reason
// of its own instead of trying for ever.
TEST_P(ReplacedWhileOpening, TheLockedFileIsTheOneTheNameLeadsTo)
{
    ScratchDir dir;
    writeAll(dir.file(), bytesOf(named(u"old")));
    ReplacingFileSystem fs;
    fs.times = GetParam().times;
    try {
        RecordFile file(fs, dir.file());
        if (fs.renameFailed)
            GTEST_SKIP() << "this system renames no file over one that is open";
        ASSERT_TRUE(GetParam().opens) << "a file kept being replaced was opened";
        // The lock keeps out a second writer on the file as named now.
        NativeFileSystem plain;
        // If the lock were held on the replaced file, this second open would find the named file
        // free and succeed.
        EXPECT_THROW(RecordFile(plain, dir.file()), FileError);
        file.write(1, named(u"saved"));
        file.close();
        EXPECT_EQ(readAll(dir.file()), bytesOf(named(u"saved")));
    } catch (const FileError &e) {
        if (fs.renameFailed)
            GTEST_SKIP() << "this system renames no file over one that is open";
        ASSERT_FALSE(GetParam().opens) << e.what();
        EXPECT_EQ(e.reason(), kReplacedWhileOpeningReason);
        // The last attempt put "other" and its call number in place, so finding exactly that shows
        // that the refused open wrote nothing to the file it could not settle on.
        EXPECT_EQ(readAll(dir.file()), "other" + std::to_string(fs.calls));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedWhileOpening,
                         testing::Values(Replaced{"Once", 1, true}, Replaced{"EveryTime", 1000, false}),
                         [](const auto &info) { return std::string(info.param.label); });

// The file is new, so a refused second open that cleaned up after itself as
// its creator would take the first one's file away, at once or when it closes.
// A reader holds the save's lock for its whole read-through: a save waits
// for it so long, then fails with nothing written, and goes through once it
// is gone. Record 24 straddles a page: its save touches the journal too.
TEST(RecordFile, SaveWaitsForAReaderAndThenFailsWithNothingWritten)
{
    ScratchDir dir;
    NativeFileSystem fs;
    RecordFile program(fs, dir.file());
    // Twenty-four records make 4200 bytes. Record 24 covers bytes 4025 to 4199 and so crosses the
    // boundary at 4096, while record 1 lies within the first page; the loop below tries both kinds
    // of save.
    for (std::int32_t n = 1; n <= 24; ++n)
        program.write(n, named(u"before"));
    const std::string before = readAll(dir.file());
    auto reader = fs.openSharedWhileHeld(dir.file());
    const auto start = std::chrono::steady_clock::now();
    for (const std::int32_t n : {1, 24}) {
        try {
            program.write(n, named(u"after"));
            FAIL() << "saved while a reader was reading";
        } catch (const FileError &e) {
            EXPECT_EQ(e.action(), FileAction::Write);
            EXPECT_EQ(e.reason(), kSaveHeldByReaderReason);
        }
    }
    // Two saves have to sit out the full wait, one after the other. A tenth is allowed for timer
    // inaccuracy: a wait of 1000 ms, for example, would need at least 1800 ms here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * std::chrono::milliseconds(kReaderWaitMilliseconds) * 9 / 10);
    EXPECT_EQ(readAll(dir.file()), before);
    reader->close();
    reader.reset();
    program.write(24, named(u"after"));
    EXPECT_EQ(zrvtest::readRecord(program, 24), named(u"after"));
    program.close();
}

// Both opens are made by one process, so the refusal cannot rest on locks that belong to a process
// as a whole, as classic POSIX fcntl locks do.
TEST(RecordFile, SecondOpenOfTheSameFileIsRefusedUntilTheFirstCloses)
{
    ScratchDir dir;
    NativeFileSystem fs;
    auto first = std::make_unique<RecordFile>(fs, dir.file());
    try {
        RecordFile second(fs, dir.file());
        FAIL() << "two writers were let in";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Open);
        EXPECT_EQ(e.reason(), kAlreadyOpenReason);
    }
    // The name is checked as well as the handle, because on POSIX a deleted file can still be read
    // and written through a handle that is open.
    ASSERT_TRUE(std::filesystem::exists(pathOf(dir.file())));
    first->write(1, named(u"first"));
    EXPECT_EQ(zrvtest::readRecord(*first, 1), named(u"first"));
    EXPECT_EQ(readAll(dir.file()), bytesOf(named(u"first")));
    first->close();
    first.reset();
    EXPECT_EQ(readAll(dir.file()), bytesOf(named(u"first")));
    EXPECT_NO_THROW(RecordFile again(fs, dir.file()));
}

// A reader (zrvtool) holds its shared lock only while it reads; the program
// starting meanwhile waits for it, and tells a reader that stays from a second
// copy of itself.
struct ReaderHold {
    const char *label;
    int releaseAfterMilliseconds; // -1: held until the open has given up
    const char *reason;           // nullptr: the open succeeds
    friend std::ostream &operator<<(std::ostream &os, const ReaderHold &c) { return os << c.label; }
};

class OpenWhileReading : public testing::TestWithParam<ReaderHold> {};

TEST_P(OpenWhileReading, WaitsForTheReaderOrNamesIt)
{
    ScratchDir dir;
    writeAll(dir.file(), bytesOf(named(u"kept")));
    NativeFileSystem fs;
    auto reader = fs.openShared(dir.file());
    std::thread release;
    if (GetParam().releaseAfterMilliseconds >= 0) {
        // The thread uses the reader by reference, so it must be joined before the reader goes out
        // of scope; a thread destroyed while still joinable would also end the whole program.
        release = std::thread([&reader, ms = GetParam().releaseAfterMilliseconds] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            reader->close();
        });
    }
    std::string reason;
    try {
        RecordFile file(fs, dir.file());
        EXPECT_EQ(zrvtest::readRecord(file, 1), named(u"kept"));
    } catch (const FileError &e) {
        reason = e.reason();
    }
    if (release.joinable())
        release.join();
    // The reason is set only by a failed open, so a case with nullptr passes only if the open
    // succeeded. For the 150 ms case that means the open must be ready to wait longer than that.
    EXPECT_EQ(reason, GetParam().reason ? GetParam().reason : "");
    EXPECT_EQ(readAll(dir.file()), bytesOf(named(u"kept")));
}

// In the second case no thread is started and the reader keeps its lock until the test ends, so
// the open has to run out of patience and blame a reader, not another writer.
INSTANTIATE_TEST_SUITE_P(Cases, OpenWhileReading,
                         testing::Values(ReaderHold{"ReaderDoneSoon", 150, nullptr},
                                         ReaderHold{"ReaderStays", -1, kHeldByReaderReason}),
                         [](const auto &info) { return std::string(info.param.label); });

#ifndef _WIN32
// Root may write anything, so the permission check runs as an unprivileged user.
TEST(RecordFile, FileTheUserMayNotWriteIsRefused)
{
    ScratchDir dir;
    writeAll(dir.file(), bytesOf(named(u"kept")));
    // Others may enter and list the directory, and the file below can be read by all but written
    // by none. The refusal in the child therefore comes from the missing write permission, not
    // from a path it cannot reach.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                                 | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                                 | std::filesystem::perms::others_exec);
    std::filesystem::permissions(dir.file(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                                 | std::filesystem::perms::others_read);
    // The change of user cannot be taken back, so it is made in a child process. The child reports
    // only through its exit status: 0 for the expected reason, 1 for another, 2 if the file
    // opened, 3 if it could not drop root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since after setuid the process no longer has the right to
        // change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        if (geteuid() == 0)
            _exit(3);
        NativeFileSystem fs;
        try {
            RecordFile file(fs, dir.file());
        } catch (const FileError &e) {
            // _exit ends the child without running destructors or exit handlers; an ordinary
            // return would let the child's copy of the scratch directory clean up files the parent
            // still checks.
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
    EXPECT_EQ(readAll(dir.file()), bytesOf(named(u"kept")));
}
#else
// The read-only attribute refuses writing to everyone, administrators included.
TEST(RecordFile, ReadOnlyFileIsRefusedAndLeftAsItWas)
{
    ScratchDir dir;
    writeAll(dir.file(), bytesOf(named(u"kept")));
    const std::wstring name = pathOf(dir.file()).wstring();
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
    const DWORD attributes = GetFileAttributesW(name.c_str());
    ASSERT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    // Wine keeps the attribute in the Unix permission bits, which root passes.
    const HANDLE probe = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The probe opens only an existing file and writes nothing, so it shows whether the attribute
    // is enforced without changing the file. The attribute is cleared before skipping so that the
    // scratch directory can be deleted.
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL));
        GTEST_SKIP() << "this system lets a read-only file be written (wine run by root)";
    }
    NativeFileSystem fs;
    try {
        RecordFile file(fs, dir.file());
        FAIL() << "a read-only file was opened for writing";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Open);
        EXPECT_EQ(e.reason(), windowsReason(ERROR_ACCESS_DENIED));
    }
    // A refused open must not clear the attribute to get its way, nor leave a journal or other
    // file behind, which the count of one directory entry below checks.
    EXPECT_EQ(GetFileAttributesW(name.c_str()), attributes);
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL)); // so the directory can go
    EXPECT_EQ(readAll(dir.file()), bytesOf(named(u"kept")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

struct ReasonCase {
    const char *label;
    DWORD code;
    friend std::ostream &operator<<(std::ostream &os, const ReasonCase &c) { return os << c.label; }
};

class WindowsReason : public testing::TestWithParam<ReasonCase> {};

// Each code gets a text of its own, on one line, ready to go after the message.
TEST_P(WindowsReason, IsTheSystemsTextWithoutTheLineBreak)
{
    // "System error" begins the text used for codes the system cannot describe, so finding it here
    // would mean the lookup had failed. Comparing with ERROR_SUCCESS catches a text that does not
    // depend on the code.
    const std::string reason = windowsReason(GetParam().code);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("System error"), std::string::npos) << reason;
    EXPECT_NE(reason, windowsReason(ERROR_SUCCESS));
}

INSTANTIATE_TEST_SUITE_P(Codes, WindowsReason,
                         testing::Values(ReasonCase{"AccessDenied", ERROR_ACCESS_DENIED},
                                         ReasonCase{"PathNotFound", ERROR_PATH_NOT_FOUND},
                                         ReasonCase{"LockViolation", ERROR_LOCK_VIOLATION},
                                         ReasonCase{"DiskFull", ERROR_DISK_FULL}),
                         zrvtest::labelOf<ReasonCase>);

// 0x2000ABCD has bit 29 set, which Windows leaves to applications, so the system has no message
// for it. The number is shown in decimal: 536870912 + 43981 = 536914893.
TEST(WindowsReason, CodeWithoutATextIsNamedByNumber)
{
    EXPECT_EQ(windowsReason(0x2000ABCD), "System error 536914893.");
}
#endif

} // namespace
