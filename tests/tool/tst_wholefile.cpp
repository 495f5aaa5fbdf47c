/*
 * Exercises NativeFileSystem against real files in scratch directories: writing and replacing
 * whole files, shared and locked opening, comparing names, existence, reading and removal. A
 * typical test sets up the directory, makes one call, then checks the returned value or the
 * FileError's action and reason, and afterwards reads the directory back to see what was left
 * behind. Parameterised suites run one body over a table of cases whose fields choose both the
 * setup and the expected outcome. Tests of locking depend on handle lifetimes: a file counts as
 * held while its handle is open, so the order of opening, closing and checking matters.
 */
#include "scratchdir.h"
#include "toolrun.h"

#include "nativefilesystem.h"
#include "filesystem.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <optional>
#include <ostream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The span points into s and owns nothing. A temporary passed here lives until the end of the full
// expression, which covers a call such as writeNewFile(..., bytesOf("x"), ...), but the span must
// not be kept in a variable beyond that.
std::span<const std::byte> bytesOf(const std::string &s)
{
    return std::as_bytes(std::span(s));
}

// Makes an owning copy, so that the result can be compared by value with the vector readWholeFile
// returns.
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
    // A taken name is reported by returning false, not by throwing, and the content check after it
    // shows that the refused bytes went nowhere.
    EXPECT_FALSE(fs.writeNewFile(dir.file(), bytesOf("second"), false));
    EXPECT_EQ(readAll(dir.file()), "first");
    EXPECT_TRUE(fs.writeNewFile(dir.file(), bytesOf("third"), true));
    EXPECT_EQ(readAll(dir.file()), "third");
    // The exact list shows that no temporary stays behind. It does not name the lock file that a
    // replacing write leaves on POSIX, so the match relies on entriesOf leaving that one out.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

#ifndef _WIN32
TEST(WriteNewFile, ADanglingLinkCountsAsAnExistingName)
{
    ScratchDir dir;
    std::filesystem::create_symlink(dir.file("target.dll"), dir.file());
    NativeFileSystem fs;
    // A check that follows links would find nothing here and take the name as free. The name
    // itself has to be tested, and the next check fails if the write went through the link and
    // made its target.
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
    // The handle stays open across the attempted replacement; it is what makes the write below
    // fail.
    auto program = fs.openLocked(dir.file());
    try {
        fs.writeNewFile(dir.file(), bytesOf("new"), true);
        // FAIL returns from the test at once, so the checks after the try block run only when the
        // write was refused.
        FAIL() << "replaced a file held for writing";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_EQ(e.reason(), "It is open for writing in the notebook program. Close the program and try again.");
    }
    EXPECT_EQ(readAll(dir.file()), "kept");
    // Writing through the old handle and then reading by name proves that the name still leads to
    // the same file. Had it been replaced, "KEPT" would have gone to the detached old file and the
    // name would show something else.
    program->writeAt(0, bytesOf("KEPT"));
    program->close();
    EXPECT_EQ(readAll(dir.file()), "KEPT");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

// The stream operator lets GoogleTest print a failing case by its label instead of as raw bytes.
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
    // The one entry is the directory itself, which was made under the target's name.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
    EXPECT_TRUE(std::filesystem::is_directory(pathOf(dir.file())));
}

INSTANTIATE_TEST_SUITE_P(Targets, WriteOverADirectory,
                         testing::Values(TargetCase{"NewName", false}, TargetCase{"Replacing", true}),
                         zrvtest::labelOf<TargetCase>);

#ifndef _WIN32
// type holds the file type bits given to mknod and compared again after the write; kind is the
// wording the refusal is expected to carry.
struct NodeCase {
    const char *label;
    mode_t type;
    const char *kind;
    friend std::ostream &operator<<(std::ostream &os, const NodeCase &c) { return os << c.label; }
};

class ReplaceANode : public testing::TestWithParam<NodeCase> {};

// A device or a FIFO named as the file to replace stays what it is: nothing
// is opened on it, nothing takes its name, nothing else is left beside it.
TEST_P(ReplaceANode, IsRefusedAndLeftAsItWas)
{
    // Only the device case needs the privilege, so the FIFO case runs for ordinary users too.
    if (GetParam().type == S_IFCHR && geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    ScratchDir dir;
    // The device number matters only for device nodes and is ignored for a FIFO, so one call
    // serves both cases. The umask may take bits from 0666, which is why only the type is compared
    // later.
    ASSERT_EQ(mknod(dir.file().c_str(), GetParam().type | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    NativeFileSystem fs;
    try {
        fs.writeNewFile(dir.file(), bytesOf("x"), true);
        FAIL() << "replaced " << GetParam().kind;
    } catch (const FileError &e) {
        // The refusal is reported as a failed open, unlike the directory case above, which is
        // reported as a failed write.
        EXPECT_EQ(e.action(), FileAction::Open);
        EXPECT_EQ(e.reason(), notRegularFileReason(GetParam().kind));
    }
    struct stat st {};
    // lstat looks at the entry itself. A regular file put in its place would show S_IFREG here
    // instead of the type that was made.
    ASSERT_EQ(lstat(dir.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, GetParam().type);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

INSTANTIATE_TEST_SUITE_P(Nodes, ReplaceANode,
                         testing::Values(NodeCase{"Fifo", S_IFIFO, "a FIFO (a named pipe)"},
                                         NodeCase{"Device", S_IFCHR, "a device"}),
                         zrvtest::labelOf<NodeCase>);

// kind does two jobs: it selects what is put in the lock file's place and it is the text expected
// in the reason.
struct LockFileCase {
    const char *label;
    const char *kind;
    friend std::ostream &operator<<(std::ostream &os, const LockFileCase &c) { return os << c.label; }
};

class LockFileOfAnotherKind : public testing::TestWithParam<LockFileCase> {};

// The writers' lock file is made where none is and used when it is a file;
// anything else there, a link included, is neither followed nor opened.
TEST_P(LockFileOfAnotherKind, RefusesTheWriteAndFollowsNothing)
{
    ScratchDir dir;
    writeAll(dir.file(), "old");
    // The lock file sits beside the target and is named after it: a dot, the file's name, then
    // ".lock".
    const std::string lock = dir.file(".ZRV32.dll.lock");
    const std::string kind = GetParam().kind;
    // Any kind not named in the first two branches becomes a FIFO, so a further case needs a
    // branch of its own.
    if (kind == "a symbolic link")
        std::filesystem::create_symlink(dir.file("elsewhere"), lock);
    else if (kind == "a directory")
        std::filesystem::create_directory(lock);
    else
        ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0);
    NativeFileSystem fs;
    try {
        fs.writeNewFile(dir.file(), bytesOf("new"), true);
        FAIL() << "wrote beside a lock file that is " << kind;
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_EQ(e.reason(), lockFileNotRegularReason(".ZRV32.dll.lock", kind));
    }
    EXPECT_EQ(readAll(dir.file()), "old");
    // The link points at a name that does not exist, so opening the lock through it with creation
    // allowed would have made "elsewhere".
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
    // symlink_status does not follow links. status would report the dangling link as not found
    // instead of as a link.
    EXPECT_EQ(std::filesystem::symlink_status(lock).type(), kind == "a symbolic link" ? std::filesystem::file_type::symlink
                                                            : kind == "a directory"   ? std::filesystem::file_type::directory
                                                                                      : std::filesystem::file_type::fifo);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockFileOfAnotherKind,
                         testing::Values(LockFileCase{"Link", "a symbolic link"}, LockFileCase{"Fifo", "a FIFO (a named pipe)"},
                                         LockFileCase{"Directory", "a directory"}),
                         zrvtest::labelOf<LockFileCase>);

TEST(WriteNewFile, TheLockFileIsAnEmptyFileOfItsOwn)
{
    ScratchDir dir;
    NativeFileSystem fs;
    // The target does not exist yet; asking for replacement is enough for the lock file to be
    // made, and the call still succeeds.
    EXPECT_TRUE(fs.writeNewFile(dir.file(), bytesOf("x"), true));
    struct stat st {};
    ASSERT_EQ(lstat(dir.file(".ZRV32.dll.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    // 0022 masks the write bits of group and others. Mode 0644 gives 0 and passes; 0664 gives 0020
    // and fails.
    EXPECT_EQ(st.st_mode & 0022, 0u);
    EXPECT_EQ(fs.readWholeFile(dir.file()), byteVector("x"));
}
#endif

#ifdef _WIN32
// A device name is no file to replace: refused, as the reader refuses it.
TEST(WriteNewFile, ADeviceNameIsNotReplaced)
{
    // NUL names the device whatever the directory, so no scratch directory is needed.
    NativeFileSystem fs;
    try {
        fs.writeNewFile("NUL", bytesOf("x"), true);
        FAIL() << "replaced NUL";
    } catch (const FileError &e) {
        EXPECT_EQ(e.reason(), notRegularFileReason("a device"));
    }
}
#endif

// What holds a lock while another writer replaces ZRV32.dll in the same directory.
enum class Holder { WriterOfAnotherFile, LockOnTheDirectory, WriterOfTheSameFile };

// waitsAndRefuses means that the second writer waits out the full limit and is then refused;
// otherwise it must succeed promptly.
struct HolderCase {
    const char *label;
    Holder holder;
    bool waitsAndRefuses;
    friend std::ostream &operator<<(std::ostream &os, const HolderCase &c) { return os << c.label; }
};

class ReplaceWhileLocked : public testing::TestWithParam<HolderCase> {};

// Replacing writers of one file wait for each other, and only they: one
// writing another notebook beside it, or a lock on the directory, keeps
// nobody waiting. The waiting writer is a thread of its own, as one thread
// may take a lock it holds again on some systems.
TEST_P(ReplaceWhileLocked, WaitsOnlyForWritersOfTheSameFile)
{
    ScratchDir dir;
    writeAll(dir.file(), "old");
    writeAll(dir.file("other.dll"), "other");
    NativeFileSystem fs;
    // Must stay alive and uncommitted until the writer thread has been joined, since it is the
    // open replacement that holds the lock. It stays null in the directory case.
    std::unique_ptr<NewFile> holder;
#ifndef _WIN32
    std::optional<int> directoryLock;
#endif
    switch (GetParam().holder) {
    case Holder::WriterOfAnotherFile: holder = fs.createNewFile(dir.file("other.dll"), true); break;
    case Holder::WriterOfTheSameFile: holder = fs.createNewFile(dir.file(), true); break;
    case Holder::LockOnTheDirectory:
#ifdef _WIN32
        GTEST_SKIP() << "no lock on a directory here";
#else
        // An flock lock belongs to the open file description, so this descriptor stays open until
        // the writer is done, and closing it releases the lock.
        directoryLock = open(dir.file(".").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(*directoryLock, 0);
        // LOCK_NB makes the setup fail at once instead of hanging if the lock cannot be had.
        ASSERT_EQ(flock(*directoryLock, LOCK_EX | LOCK_NB), 0);
#endif
        break;
    }
    // steady_clock is not moved by changes to the system time, so the measured wait can be
    // compared with the limit.
    const auto started = std::chrono::steady_clock::now();
    std::string refusal;
    // The FileError is caught inside the thread because an exception leaving a thread's function
    // ends the process. refusal is shared by reference without a lock, which holds only because it
    // is read after join.
    std::thread writer([&] {
        try {
            NativeFileSystem own;
            own.writeNewFile(dir.file(), bytesOf("new"), true);
        } catch (const FileError &e) {
            refusal = e.reason();
        }
    });
    writer.join();
    const auto waited = std::chrono::steady_clock::now() - started;
#ifndef _WIN32
    if (directoryLock)
        close(*directoryLock);
#endif
    if (GetParam().waitsAndRefuses) {
        EXPECT_EQ(refusal, kBeingReplacedReason);
        EXPECT_GE(waited, std::chrono::milliseconds(kWriterWaitMilliseconds));
        EXPECT_EQ(readAll(dir.file()), "old");
    } else {
        EXPECT_EQ(refusal, "");
        // Half the limit leaves room for a slow machine while still telling a prompt write from
        // one that waited its turn out.
        EXPECT_LT(waited, std::chrono::milliseconds(kWriterWaitMilliseconds / 2));
        EXPECT_EQ(readAll(dir.file()), "new");
    }
    // The holder can still finish after the other writer has come and gone, so neither a refusal
    // nor a replacement beside it disturbs its own commit.
    if (holder) {
        holder->write(bytesOf("held"));
        EXPECT_TRUE(holder->commit());
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, ReplaceWhileLocked,
                         testing::Values(HolderCase{"WriterOfAnotherFile", Holder::WriterOfAnotherFile, false},
                                         HolderCase{"LockOnTheDirectory", Holder::LockOnTheDirectory, false},
                                         HolderCase{"WriterOfTheSameFile", Holder::WriterOfTheSameFile, true}),
                         zrvtest::labelOf<HolderCase>);

// POSIX replaces the name under a reader, who goes on reading the old file;
// so does Windows' POSIX rename, where there is one. The classic rename
// refuses a file that is open, and the written temporary has to go again.
TEST(WriteNewFile, ReplacingAFileAReaderHasOpenLeavesTheReaderTheOldFile)
{
    ScratchDir dir;
    writeAll(dir.file(), "kept");
    NativeFileSystem fs;
    auto reader = fs.openShared(dir.file());
    // Stays false when the write throws, and so selects which content is expected under the name
    // afterwards.
    bool replaced = false;
    try {
        replaced = fs.writeNewFile(dir.file(), bytesOf("new file"), true);
        EXPECT_TRUE(replaced);
    } catch (const FileError &e) {
#ifdef _WIN32
        // On Windows both outcomes are accepted: a successful replacement, or this exact refusal.
        // Elsewhere an exception fails the test.
        EXPECT_EQ(e.action(), FileAction::Write);
        EXPECT_EQ(e.reason(), windowsReason(ERROR_ACCESS_DENIED));
#else
        ADD_FAILURE() << e.what();
#endif
    }
    EXPECT_EQ(readAll(dir.file()), replaced ? "new file" : "kept");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
    std::array<std::byte, 8> buffer{};
    // The buffer has room for 8 bytes and "new file" is 8 long, so a reader that had moved to the
    // new file would return 8. The old "kept" gives 4.
    EXPECT_EQ(reader->readAt(0, buffer), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.data()), 4), "kept");
    reader->close();
}

#ifndef _WIN32
// existing decides both whether an old file is put there first and whether the write asks to
// replace.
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
    // The size limit and the signal setting apply to a whole process, so they are set in a child,
    // leaving the test runner and later tests unaffected.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process that goes past the limit. Ignored, it lets the
        // write fail with EFBIG, which is the error the child looks for.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        NativeFileSystem fs;
        try {
            // 1000 bytes against a limit of 100: the data cannot be written in full, however it is
            // divided into writes.
            fs.writeNewFile(dir.file(), bytesOf(std::string(1000, 'x')), GetParam().existing);
        } catch (const FileError &e) {
            // _exit ends the child without running the exit handlers and buffer flushes inherited
            // from the test runner. The status carries the verdict to the parent.
            _exit(e.reason() == systemReason(EFBIG) && e.action() == FileAction::Write ? 0 : 1);
        }
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit; a child killed by a signal fails
    // here instead.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong error, 2: reported success, 3: no limit";
    if (GetParam().existing) {
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
        EXPECT_EQ(readAll(dir.file()), "old");
    } else {
        // With a new name nothing at all may remain, neither a temporary nor a shortened file
        // under the target's name.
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
        // The expected text comes from the platform's own error, so the same check serves Windows
        // and POSIX.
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
    // A shared handle is for reading; "XXXX" has the length of the content, so a write that
    // slipped through would show in the last check of this test.
    EXPECT_THROW(second->writeAt(0, bytesOf("XXXX")), FileError);
    // The lock is refused while the two readers are open. Both have to be closed before the same
    // call can succeed below.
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
    // A plain read by name works while the program's handle is still open, and shows that the
    // content was never altered.
    EXPECT_EQ(readAll(dir.file()), "data");
}

TEST(SameFile, KnowsHardLinksAndIsFalseForMissingNames)
{
    ScratchDir dir;
    writeAll(dir.file("a"), "a");
    // Same content as "a" on purpose: two separate files must compare as different, so comparing
    // bytes would not pass.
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
    // Even a name compared with itself gives false when nothing is there. A false result therefore
    // does not prove that two names lead to different files.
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
    // The link exists but its target does not, so it counts as missing, even against itself.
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
    // Covers a plain file, one held by the program, a directory, a missing name and a missing
    // parent directory; the last two give false instead of an error.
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
    // As 7 and 256 share no factor, any 256 bytes in a row hold every value once: i = 36 gives 252
    // and i = 37 gives 3. NUL, CR and LF are among them, so cutting at NUL or translating line
    // ends would show.
    for (int i = 0; i < 10000; ++i)
        bytes.push_back(char(i * 7 % 256));
    writeAll(dir.file(), bytes);
    writeAll(dir.file("empty"), "");
    NativeFileSystem fs;
    auto program = fs.openLocked(dir.file());
    auto reader = fs.openShared(dir.file("empty"));
    EXPECT_EQ(fs.readWholeFile(dir.file()), byteVector(bytes));
    // An empty file gives an empty vector, while a missing one gives no value at all; callers can
    // tell the two apart.
    EXPECT_EQ(fs.readWholeFile(dir.file("empty")), std::vector<std::byte>{});
    EXPECT_EQ(fs.readWholeFile(dir.file("missing")), std::nullopt);
    EXPECT_EQ(fs.readWholeFile(dir.file("gone/missing")), std::nullopt);
    std::filesystem::create_directory(pathOf(dir.file("sub")));
    try {
        // A directory exists but has no bytes to give, so it is an error and not the empty result
        // of a missing name.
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
    // Written without replace, so success shows that the removal really freed the name.
    EXPECT_TRUE(fs.writeNewFile(dir.file("a"), bytesOf("again"), false));
    EXPECT_EQ(readAll(dir.file("a")), "again");
    EXPECT_FALSE(fs.removeFile(dir.file("missing")));
    // A missing parent directory counts as nothing to remove, although the same path makes
    // writeNewFile throw.
    EXPECT_FALSE(fs.removeFile(dir.file("gone/missing")));
    try {
        fs.removeFile(dir.file("sub"));
        ADD_FAILURE() << "removed a directory";
    } catch (const FileError &e) {
        EXPECT_EQ(e.action(), FileAction::Write);
    }
    // "a" was made again after the others yet is expected first, so the comparison counts on
    // entriesOf listing names in sorted order.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a", "b", "sub"}));
}

} // namespace
