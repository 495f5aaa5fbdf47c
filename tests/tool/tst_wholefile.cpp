#include "scratchdir.h"
#include "toolrun.h"

#include "nativefilesystem.h"
#include "filesystem.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace zrv;
using zrvtest::entriesOf;
using zrvtest::nativeReason;
using zrvtest::pathOf;
using zrvtest::readAll;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

std::span<const std::byte> bytesOf(const std::string &s)
{
    return std::as_bytes(std::span(s));
}

std::vector<std::byte> byteVector(const std::string &s)
{
    const auto bytes = bytesOf(s);
    return {bytes.begin(), bytes.end()};
}

TEST(WriteNewFile, WritesANewFileAndReplacesOnlyWhenAsked)
{
    ScratchDir dir;
    NativeFileSystem fs;
    EXPECT_TRUE(fs.writeNewFile(dir.file(), bytesOf("first"), false));
    EXPECT_EQ(readAll(dir.file()), "first");
    EXPECT_FALSE(fs.writeNewFile(dir.file(), bytesOf("second"), false));
    EXPECT_EQ(readAll(dir.file()), "first");
    EXPECT_TRUE(fs.writeNewFile(dir.file(), bytesOf("third"), true));
    EXPECT_EQ(readAll(dir.file()), "third");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

#ifndef _WIN32
TEST(WriteNewFile, ADanglingLinkCountsAsAnExistingName)
{
    ScratchDir dir;
    std::filesystem::create_symlink(dir.file("target.dll"), dir.file());
    NativeFileSystem fs;
    EXPECT_FALSE(fs.writeNewFile(dir.file(), bytesOf("x"), false));
    EXPECT_FALSE(std::filesystem::exists(dir.file("target.dll")));
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}
#endif

TEST(WriteNewFile, RefusesToReplaceAFileTheProgramHolds)
{
    ScratchDir dir;
    writeAll(dir.file(), "kept");
    NativeFileSystem fs;
    auto program = fs.openLocked(dir.file());
    try {
        fs.writeNewFile(dir.file(), bytesOf("new"), true);
        FAIL() << "replaced a file held for writing";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_EQ(e.reason(), "It is open for writing in the notebook program. Close the program and try again.");
    }
    EXPECT_EQ(readAll(dir.file()), "kept");
    program->writeAt(0, bytesOf("KEPT"));
    program->close();
    EXPECT_EQ(readAll(dir.file()), "KEPT");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

struct TargetCase {
    const char *label;
    bool replace;
    friend std::ostream &operator<<(std::ostream &os, const TargetCase &c) { return os << c.label; }
};

class WriteOverADirectory : public testing::TestWithParam<TargetCase> {};

// Without replace the name is taken and nothing happens; with it the write
// fails. Either way no temporary is left beside it.
TEST_P(WriteOverADirectory, LeavesItAndNothingElse)
{
    ScratchDir dir;
    std::filesystem::create_directory(pathOf(dir.file()));
    NativeFileSystem fs;
    if (GetParam().replace) {
        try {
            fs.writeNewFile(dir.file(), bytesOf("x"), true);
            FAIL() << "wrote over a directory";
        } catch (const FileError &e) {
            EXPECT_EQ(e.action(), FileAction::Write);
        }
    } else {
        EXPECT_FALSE(fs.writeNewFile(dir.file(), bytesOf("x"), false));
    }
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
    EXPECT_TRUE(std::filesystem::is_directory(pathOf(dir.file())));
}

INSTANTIATE_TEST_SUITE_P(Targets, WriteOverADirectory,
                         testing::Values(TargetCase{"NewName", false}, TargetCase{"Replacing", true}),
                         zrvtest::labelOf<TargetCase>);

// POSIX replaces the name under a reader, who goes on reading the old file;
// so does Windows' POSIX rename, where there is one. The classic rename
// refuses a file that is open, and the written temporary has to go again.
TEST(WriteNewFile, ReplacingAFileAReaderHasOpenLeavesTheReaderTheOldFile)
{
    ScratchDir dir;
    writeAll(dir.file(), "kept");
    NativeFileSystem fs;
    auto reader = fs.openShared(dir.file());
    bool replaced = false;
    try {
        replaced = fs.writeNewFile(dir.file(), bytesOf("new file"), true);
        EXPECT_TRUE(replaced);
    } catch (const FileError &e) {
#ifdef _WIN32
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_EQ(e.reason(), windowsReason(ERROR_ACCESS_DENIED));
#else
        ADD_FAILURE() << e.what();
#endif
    }
    EXPECT_EQ(readAll(dir.file()), replaced ? "new file" : "kept");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
    std::array<std::byte, 8> buffer{};
    EXPECT_EQ(reader->readAt(0, buffer), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.data()), 4), "kept");
    reader->close();
}

#ifndef _WIN32
struct CutCase {
    const char *label;
    bool existing;
    friend std::ostream &operator<<(std::ostream &os, const CutCase &c) { return os << c.label; }
};

class WriteCutShort : public testing::TestWithParam<CutCase> {};

// A file size limit stops the write halfway through the temporary, as a full disk would.
TEST_P(WriteCutShort, LeavesNoTemporaryAndTheOldStateAsItWas)
{
    ScratchDir dir;
    if (GetParam().existing)
        writeAll(dir.file(), "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        NativeFileSystem fs;
        try {
            fs.writeNewFile(dir.file(), bytesOf(std::string(1000, 'x')), GetParam().existing);
        } catch (const FileError &e) {
            _exit(e.reason() == systemReason(EFBIG) && e.action() == FileAction::Write ? 0 : 1);
        }
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong error, 2: reported success, 3: no limit";
    if (GetParam().existing) {
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
        EXPECT_EQ(readAll(dir.file()), "old");
    } else {
        EXPECT_TRUE(entriesOf(dir.path()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, WriteCutShort,
                         testing::Values(CutCase{"NewName", false}, CutCase{"Replacing", true}),
                         zrvtest::labelOf<CutCase>);
#endif

TEST(WriteNewFile, MissingDirectoryIsReportedAsAFailedWrite)
{
    ScratchDir dir;
    NativeFileSystem fs;
    try {
        fs.writeNewFile(dir.file("gone/ZRV32.dll"), bytesOf("x"), false);
        FAIL() << "wrote into a missing directory";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_EQ(e.reason(), nativeReason(zrvtest::kNoSuchDirectory));
    }
}

TEST(OpenShared, ReadsAlongsideOtherReadersButNotBesideTheProgram)
{
    ScratchDir dir;
    writeAll(dir.file(), "data");
    NativeFileSystem fs;
    auto first = fs.openShared(dir.file());
    auto second = fs.openShared(dir.file());
    std::array<std::byte, 4> buffer{};
    EXPECT_EQ(second->readAt(0, buffer), 4u);
    EXPECT_THROW(second->writeAt(0, bytesOf("XXXX")), FileError);
    EXPECT_THROW(fs.openLocked(dir.file()), FileError);
    first->close();
    second->close();
    first.reset();
    second.reset();

    auto program = fs.openLocked(dir.file());
    try {
        fs.openShared(dir.file());
        FAIL() << "read beside the program";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Open);
        EXPECT_EQ(e.reason(), "It is open for writing in the notebook program. Close the program and try again.");
    }
    EXPECT_EQ(readAll(dir.file()), "data");
}

TEST(SameFile, KnowsHardLinksAndIsFalseForMissingNames)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "a");
    writeAll(dir.file("b"), "a");
    std::filesystem::create_hard_link(pathOf(dir.file("a")), pathOf(dir.file("hard")));
    NativeFileSystem fs;
    auto program = fs.openLocked(dir.file("b")); // no file is kept out by being open
    EXPECT_TRUE(fs.sameFile(dir.file("a"), dir.file("a")));
    EXPECT_TRUE(fs.sameFile(dir.file("a"), dir.file("hard")));
    EXPECT_FALSE(fs.sameFile(dir.file("a"), dir.file("b")));
    EXPECT_TRUE(fs.sameFile(dir.file("b"), dir.file("b")));
    EXPECT_FALSE(fs.sameFile(dir.file("a"), dir.file("missing")));
    EXPECT_FALSE(fs.sameFile(dir.file("missing"), dir.file("a")));
    EXPECT_FALSE(fs.sameFile(dir.file("missing"), dir.file("missing")));
    EXPECT_FALSE(fs.sameFile(dir.file("gone/a"), dir.file("a")));
}

#ifndef _WIN32
TEST(SameFile, FollowsSymbolicLinks)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "a");
    std::filesystem::create_symlink(dir.file("a"), dir.file("soft"));
    std::filesystem::create_symlink(dir.file("missing"), dir.file("dangling"));
    NativeFileSystem fs;
    EXPECT_TRUE(fs.sameFile(dir.file("soft"), dir.file("a")));
    EXPECT_FALSE(fs.sameFile(dir.file("dangling"), dir.file("dangling")));
}
#endif

TEST(Exists, IsTrueForWhatANameLeadsToAndFalseForNothing)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "a");
    writeAll(dir.file("held"), "a");
    std::filesystem::create_directory(pathOf(dir.file("folder")));
    NativeFileSystem fs;
    auto program = fs.openLocked(dir.file("held"));
    const struct {
        const char *name;
        bool exists;
    } cases[] = {
        {"a", true}, {"held", true}, {"folder", true}, {"missing", false}, {"gone/a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fs.exists(dir.file(c.name)), c.exists) << c.name;
}

#ifndef _WIN32
TEST(Exists, FollowsSymbolicLinksAndIsFalseUnderAFile)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "a");
    std::filesystem::create_symlink(dir.file("a"), dir.file("soft"));
    std::filesystem::create_symlink(dir.file("missing"), dir.file("dangling"));
    NativeFileSystem fs;
    EXPECT_TRUE(fs.exists(dir.file("soft")));
    EXPECT_FALSE(fs.exists(dir.file("dangling")));
    EXPECT_FALSE(fs.exists(dir.file("a/under-a-file"))); // ENOTDIR
}
#endif

TEST(ReadWholeFile, ReadsEveryByteBesideTheProgramAndNothingWhenMissing)
{
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 10000; ++i)
        bytes.push_back(char(i * 7 % 256));
    writeAll(dir.file(), bytes);
    writeAll(dir.file("empty"), "");
    NativeFileSystem fs;
    auto program = fs.openLocked(dir.file());
    auto reader = fs.openShared(dir.file("empty"));
    EXPECT_EQ(fs.readWholeFile(dir.file()), byteVector(bytes));
    EXPECT_EQ(fs.readWholeFile(dir.file("empty")), std::vector<std::byte>{});
    EXPECT_EQ(fs.readWholeFile(dir.file("missing")), std::nullopt);
    EXPECT_EQ(fs.readWholeFile(dir.file("gone/missing")), std::nullopt);
    std::filesystem::create_directory(pathOf(dir.file("sub")));
    try {
        fs.readWholeFile(dir.file("sub"));
        ADD_FAILURE() << "read a directory as a file";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Read);
    }
}

TEST(RemoveFile, TakesTheNameAwayAndIsFalseWhenThereIsNone)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "a");
    writeAll(dir.file("b"), "b");
    std::filesystem::create_directory(pathOf(dir.file("sub")));
    NativeFileSystem fs;
    EXPECT_TRUE(fs.removeFile(dir.file("a")));
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"b", "sub"}));
    EXPECT_EQ(fs.readWholeFile(dir.file("a")), std::nullopt);
    EXPECT_TRUE(fs.writeNewFile(dir.file("a"), bytesOf("again"), false));
    EXPECT_EQ(readAll(dir.file("a")), "again");
    EXPECT_FALSE(fs.removeFile(dir.file("missing")));
    EXPECT_FALSE(fs.removeFile(dir.file("gone/missing")));
    try {
        fs.removeFile(dir.file("sub"));
        ADD_FAILURE() << "removed a directory";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
    }
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a", "b", "sub"}));
}

} // namespace
