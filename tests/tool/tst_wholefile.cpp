#include "scratchdir.h"
#include "toolrun.h"

#include "platform/osfile.h"
#include "platform/posixfilesystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zrv;
using zrvtest::entriesOf;
using zrvtest::readAll;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

std::span<const std::byte> bytesOf(const std::string &s)
{
    return std::as_bytes(std::span(s));
}

TEST(WriteNewFile, WritesANewFileAndReplacesOnlyWhenAsked)
{
    ScratchDir dir;
    PosixFileSystem fs;
    EXPECT_TRUE(fs.writeNewFile(dir.file(), bytesOf("first"), false));
    EXPECT_EQ(readAll(dir.file()), "first");
    EXPECT_FALSE(fs.writeNewFile(dir.file(), bytesOf("second"), false));
    EXPECT_EQ(readAll(dir.file()), "first");
    EXPECT_TRUE(fs.writeNewFile(dir.file(), bytesOf("third"), true));
    EXPECT_EQ(readAll(dir.file()), "third");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

TEST(WriteNewFile, ADanglingLinkCountsAsAnExistingName)
{
    ScratchDir dir;
    std::filesystem::create_symlink(dir.file("target.dll"), dir.file());
    PosixFileSystem fs;
    EXPECT_FALSE(fs.writeNewFile(dir.file(), bytesOf("x"), false));
    EXPECT_FALSE(std::filesystem::exists(dir.file("target.dll")));
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

TEST(WriteNewFile, RefusesToReplaceAFileTheProgramHolds)
{
    ScratchDir dir;
    writeAll(dir.file(), "kept");
    PosixFileSystem fs;
    auto program = fs.openLocked(dir.file());
    try {
        fs.writeNewFile(dir.file(), bytesOf("new"), true);
        FAIL() << "replaced a file held for writing";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_EQ(e.reason(), "It is open for writing in the notebook program. Close the program and try again.");
    }
    EXPECT_EQ(readAll(dir.file()), "kept");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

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
        PosixFileSystem fs;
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

TEST(WriteNewFile, MissingDirectoryIsReportedAsAFailedWrite)
{
    ScratchDir dir;
    PosixFileSystem fs;
    try {
        fs.writeNewFile(dir.file("gone/ZRV32.dll"), bytesOf("x"), false);
        FAIL() << "wrote into a missing directory";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_EQ(e.reason(), systemReason(ENOENT));
    }
}

TEST(OpenShared, ReadsAlongsideOtherReadersButNotBesideTheProgram)
{
    ScratchDir dir;
    writeAll(dir.file(), "data");
    PosixFileSystem fs;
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

TEST(SameFile, FollowsLinksAndIsFalseForMissingNames)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "a");
    writeAll(dir.file("b"), "a");
    std::filesystem::create_hard_link(dir.file("a"), dir.file("hard"));
    std::filesystem::create_symlink(dir.file("a"), dir.file("soft"));
    PosixFileSystem fs;
    EXPECT_TRUE(fs.sameFile(dir.file("a"), dir.file("a")));
    EXPECT_TRUE(fs.sameFile(dir.file("a"), dir.file("hard")));
    EXPECT_TRUE(fs.sameFile(dir.file("soft"), dir.file("a")));
    EXPECT_FALSE(fs.sameFile(dir.file("a"), dir.file("b")));
    EXPECT_FALSE(fs.sameFile(dir.file("a"), dir.file("missing")));
    EXPECT_FALSE(fs.sameFile(dir.file("missing"), dir.file("missing")));
}

} // namespace
