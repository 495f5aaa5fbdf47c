// The built zrvtool itself, as a user runs it: from a working directory, with
// its output in files.
#include "scratchdir.h"
#include "toolprocess.h"
#include "toolrun.h"

#include "nativefilesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using zrvtest::labelOf;
using zrvtest::pathOf;
using zrvtest::readAll;
using zrvtest::record;
using zrvtest::ScratchDir;
using zrvtest::ToolCase;
using zrvtest::writeAll;

namespace {

using zrvtest::Outcome;

Outcome runExecutable(const ScratchDir &dir, const std::vector<std::string> &args)
{
    const std::string out = dir.file(".stdout");
    const std::string err = dir.file(".stderr");
    Outcome run = zrvtest::runToolProcess(dir, args, out, err);
    std::filesystem::remove(pathOf(out));
    std::filesystem::remove(pathOf(err));
    return run;
}

TEST(Executable, RoundTripsEveryByteOfTheDefaultFile)
{
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 2 * 175 + 30; ++i)
        bytes.push_back(char(255 - i % 256));
    writeAll(dir.file(), bytes);
    const Outcome exported = runExecutable(dir, {"export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    writeAll(dir.file("copy.json"), exported.out);
    const Outcome imported = runExecutable(dir, {"import", "copy.json", "-o", "copy.dll"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(readAll(dir.file("copy.dll")), bytes);
}

TEST(Executable, CarriesARecordThroughACheatTable)
{
    ScratchDir dir;
    const std::string doom = record("Doom", "", "", "\"doom.exe\"+01D6B3C8 -> 368 -> 130 health\r\n00B08814 ammo\r\nE1M1");
    writeAll(dir.file(), record("Quake") + doom);
    const Outcome exported = runExecutable(dir, {"export", "--format", "ct", "--name", "doom"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    writeAll(dir.file("doom.ct"), exported.out);
    const Outcome imported = runExecutable(dir, {"import-ct", "doom.ct", "--name", "Doom", "-o", "back.dll"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(readAll(dir.file("back.dll")), doom);
}

TEST(Executable, ExitStatusesOfARunningProgramAndOfBadUsage)
{
    ScratchDir dir;
    writeAll(dir.file(), record("Doom", "", "", "0x0040\r\nsecond"));
    EXPECT_EQ(runExecutable(dir, {"list"}).out, zrvtest::withSystemLineEnds("1  Doom  0x0040\n"));

    zrv::NativeFileSystem fs;
    auto program = fs.openLocked(dir.file());
    const Outcome locked = runExecutable(dir, {"list"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("It is open for writing in the notebook program."), std::string::npos) << locked.err;

    for (const std::vector<std::string> &args : {std::vector<std::string>{"export", "--format", "yaml"},
                                                 {"check", "--record", "1", "--pid", "0"},
                                                 {"export", "--format", "ct", "--record", "1", "--record", "1"}}) {
        const Outcome usage = runExecutable(dir, args);
        EXPECT_EQ(usage.status, 2) << args[1] << ' ' << usage.err;
        EXPECT_EQ(usage.out, "");
    }
}

// A run killed while it writes its output: inputs large enough that the
// write takes a while, and an output that may exist already.
struct KillCase {
    const char *label;
    std::vector<std::string> args;
    bool outputExists;
    friend std::ostream &operator<<(std::ostream &os, const KillCase &c) { return os << c.label; }
};

constexpr int kKilledRecords = 100000;

void writeLargeInputs(const ScratchDir &dir)
{
    std::string file;
    std::string json = "[\n";
    for (int i = 0; i < kKilledRecords; ++i) {
        const std::string name = "Game " + std::to_string(i);
        file += record(name, "", "", "0x0040");
        json += "{\"name\":\"" + name + "\",\"description\":\"\",\"value\":\"\",\"addresses\":\"0x0040\"}"
                + (i + 1 < kKilledRecords ? ",\n" : "\n");
    }
    writeAll(dir.file("a.dll"), file);
    writeAll(dir.file("a.json"), json + "]\n");
    writeAll(dir.file("b.dll"), record("other"));
}

#ifdef _WIN32
using Running = HANDLE;

Running start(const ScratchDir &dir, const std::vector<std::string> &args)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring program = pathOf(ZRVTOOL_EXE).wstring();
    std::wstring line = zrvtest::toolCommandLine(args);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        dir.path().c_str(), &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool keepsFilesUnnamed(const ScratchDir &) { return false; }

bool ended(Running process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

void kill(Running process)
{
    TerminateProcess(process, 137);
    WaitForSingleObject(process, 60000);
    CloseHandle(process);
}

// Windows has no unnamed files: the output is being written once its
// temporary holds some of it.
bool writing(Running, const ScratchDir &dir, const std::vector<std::string> &)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name[0] == '.' && name.substr(name.size() - 4) == ".tmp" && entry.file_size(ec) > 0 && !ec)
            return true;
    }
    return false;
}
#else
using Running = pid_t;

Running start(const ScratchDir &dir, const std::vector<std::string> &args) { return zrvtest::startTool(dir, args); }

// Whether the directory's file system has files without a name (O_TMPFILE).
bool keepsFilesUnnamed(const ScratchDir &dir)
{
    const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool ended(Running child)
{
    int status = 0;
    return waitpid(child, &status, WNOHANG) == child;
}

void kill(Running child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

// The output is being written once the tool has a file open in the
// directory that is none of its inputs, named or not, and holds some of it.
bool writing(Running child, const ScratchDir &dir, const std::vector<std::string> &inputs)
{
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    std::error_code ec;
    for (const auto &fd : std::filesystem::directory_iterator(fds, ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (ec || target.parent_path() != dir.path())
            continue;
        struct stat st {};
        if (std::find(inputs.begin(), inputs.end(), target.filename().string()) == inputs.end()
            && ::stat(fd.path().c_str(), &st) == 0 && st.st_size > 0)
            return true;
    }
    return false;
}
#endif

class KilledWhileWriting : public testing::TestWithParam<KillCase> {};

// A kill leaves no output or the one there was, and nothing else; where the
// system cannot keep the file unnamed (Windows), the next run removes the
// killed run's temporary.
TEST_P(KilledWhileWriting, LeavesNothingTheNextRunKeeps)
{
    ScratchDir dir;
    writeLargeInputs(dir);
    if (GetParam().outputExists)
        writeAll(dir.file("out.dll"), "old");
    const auto before = zrvtest::entriesOf(dir.path());
    const std::vector<std::string> inputs = {"a.dll", "a.json", "b.dll"};

    const Running run = start(dir, GetParam().args);
    bool caught = false;
    for (int poll = 0; poll < 20000 && !caught && !ended(run); ++poll)
        caught = writing(run, dir, inputs);
    kill(run);
    ASSERT_TRUE(caught) << "the run ended before its output was seen being written";
    if (keepsFilesUnnamed(dir)) {
        EXPECT_EQ(zrvtest::entriesOf(dir.path()), before);
    } else {
        EXPECT_EQ(zrvtest::entriesOf(dir.path()).size(), before.size() + 1) << "the killed run's temporary";
    }
    if (GetParam().outputExists) {
        EXPECT_EQ(readAll(dir.file("out.dll")), "old");
    }

    const Outcome again = runExecutable(dir, GetParam().args);
    ASSERT_EQ(again.status, 0) << again.err;
    auto after = before;
    if (!GetParam().outputExists)
        after.push_back("out.dll");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(zrvtest::entriesOf(dir.path()), after);
    EXPECT_EQ(readAll(dir.file("out.dll")).substr(0, 2 * 175), readAll(dir.file("a.dll")).substr(0, 2 * 175));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, KilledWhileWriting,
    testing::Values(KillCase{"Import", {"import", "a.json", "-o", "out.dll"}, false},
                    KillCase{"ImportReplacing", {"import", "a.json", "-o", "out.dll", "--force"}, true},
                    KillCase{"Merge", {"merge", "a.dll", "b.dll", "-o", "out.dll"}, false}),
    labelOf<KillCase>);

#ifdef _WIN32
int exitStatus(Running process)
{
    DWORD status = DWORD(-1);
    if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status))
        status = DWORD(-1);
    CloseHandle(process);
    return int(status);
}
#else
int exitStatus(Running child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
#endif

// Two appenders started together: the second waits for the first and adds
// to its file, so both records are there and each run's success is true,
// on Windows too, where a system that must close a file before it moves a
// new one over it (wine here) found it held open by the waiting one.
TEST(Executable, TwoAppendersAtOnceKeepBothRecords)
{
    ScratchDir dir;
    std::string notebook;
    for (int i = 0; i < 100; ++i)
        notebook += record("Game " + std::to_string(i), "", "", "0x0040");
    for (const char *name : {"a", "b"}) {
        writeAll(dir.file(std::string(name) + ".ct"),
                 std::string("<CheatTable><CheatEntries><CheatEntry><Description>\"") + name
                     + "\"</Description><Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>");
    }
    const std::string a = record("a", "", "", "00B08814 a");
    const std::string b = record("b", "", "", "00B08814 b");
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeAll(dir.file("F.dll"), notebook);
        const Running first = start(dir, {"import-ct", "a.ct", "--append", "-o", "F.dll"});
        const Running second = start(dir, {"import-ct", "b.ct", "--append", "-o", "F.dll"});
        const int firstStatus = exitStatus(first);
        const int secondStatus = exitStatus(second);
        const std::string after = readAll(dir.file("F.dll"));
        ASSERT_GE(after.size(), notebook.size());
        EXPECT_EQ(after.substr(0, notebook.size()), notebook);
        const std::string added = after.substr(notebook.size());
        ASSERT_EQ(firstStatus, 0);
        ASSERT_EQ(secondStatus, 0);
        EXPECT_TRUE(added == a + b || added == b + a);
    }
}

// The temporaries of killed runs are named after the output and the process;
// only those of the same output whose process is gone are removed.
TEST(Executable, RemovesOnlyTheTemporariesOfTheSameOutputsDeadRuns)
{
    ScratchDir dir;
    writeAll(dir.file("a.json"), "[]");
#ifdef _WIN32
    const std::string self = std::to_string(GetCurrentProcessId());
#else
    const std::string self = std::to_string(getpid());
#endif
    // No system gives out a process id this high.
    const std::string gone = "2147480000";
    const std::vector<std::string> kept = {".other.dll." + gone + "-0.tmp", ".out.dll." + self + "-3.tmp",
                                           ".out.dll." + gone + ".tmp", ".out.dll.x" + gone + "-0.tmp"};
    for (const std::string &name : kept)
        writeAll(dir.file(name), "kept");
    writeAll(dir.file(".out.dll." + gone + "-0.tmp"), "stale");
    writeAll(dir.file(".out.dll." + gone + "-17.tmp"), "stale");

    const Outcome run = runExecutable(dir, {"import", "a.json", "-o", "out.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected = kept;
    expected.push_back("a.json");
    expected.push_back("out.dll");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zrvtest::entriesOf(dir.path()), expected);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZRV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRV_SANITIZED 1
#endif
#endif

#if !defined(_WIN32) && !defined(ZRV_SANITIZED)
// The peak resident memory of one run, in KiB; 0 when it failed.
long peakKiB(const ScratchDir &dir, const std::vector<std::string> &args)
{
    std::filesystem::remove(dir.file("out.dll"));
    const pid_t child = start(dir, args);
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
}

struct MemoryCase {
    const char *label;
    std::vector<std::string> args; // SIZE stands for the number of records
    double perRecord;              // bytes it may hold for each record of the first file
    friend std::ostream &operator<<(std::ostream &os, const MemoryCase &c) { return os << c.label; }
};

class Memory : public testing::TestWithParam<MemoryCase> {};

// A run over 100 times the records takes at most half as much memory again,
// and merge in addition only its index of the first file's records.
TEST_P(Memory, StaysTheSameWhateverTheFilesSize)
{
    ScratchDir dir;
    constexpr int kSmall = 1000;
    constexpr int kLarge = 100 * kSmall;
    // The files are made in a child of their own: a run's peak counts the
    // memory it was forked with, which is to stay this process's small own.
    const pid_t maker = fork();
    if (maker == 0) {
        for (int count : {kSmall, kLarge}) {
            std::string file;
            for (int i = 0; i < count; ++i)
                file += record("Game " + std::to_string(i), "", "12", "0x0040 health\r\n0x0050 ammo");
            const std::string name = dir.file(std::to_string(count));
            writeAll(name + ".dll", file);
            writeAll(name + ".json", zrvtest::runTool({"export", name + ".dll"}).out);
        }
        writeAll(dir.file("b.dll"), record("other"));
        _exit(0);
    }
    int made = -1;
    ASSERT_EQ(waitpid(maker, &made, 0), maker);
    ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0);
    auto argsFor = [&](int count) {
        std::vector<std::string> args = GetParam().args;
        for (std::string &a : args) {
            if (const auto at = a.find("SIZE"); at != std::string::npos)
                a.replace(at, 4, std::to_string(count));
        }
        return args;
    };
    const long small = peakKiB(dir, argsFor(kSmall));
    const long large = peakKiB(dir, argsFor(kLarge));
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_LE(double(large), 1.5 * double(small) + GetParam().perRecord * kLarge / 1024)
        << small << " KiB for " << kSmall << " records, " << large << " KiB for " << kLarge;
}

// What is by the journal's name is not read whole: a sparse file of 1 GiB
// beside a one-record notebook costs a command no more than none.
TEST(Executable, AHugeJournalIsNotRead)
{
    ScratchDir dir;
    writeAll(dir.file(), record("Doom"));
    const long without = peakKiB(dir, {"list"});
    writeAll(dir.file("ZRV32.dll.journal"), "");
    std::filesystem::resize_file(pathOf(dir.file("ZRV32.dll.journal")), std::uintmax_t(1) << 30);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"list"}, {"recover"}, {"recover", "--apply"}}) {
        const long with = peakKiB(dir, args);
        ASSERT_GT(with, 0) << args.back();
        EXPECT_LE(with, 2 * without + 1024) << args.back();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Memory,
    testing::Values(MemoryCase{"List", {"list", "SIZE.dll"}, 0}, MemoryCase{"Json", {"export", "SIZE.dll"}, 0},
                    MemoryCase{"Csv", {"export", "SIZE.dll", "--format", "csv"}, 0},
                    MemoryCase{"Text", {"export", "SIZE.dll", "--format", "text"}, 0},
                    MemoryCase{"Import", {"import", "SIZE.json", "-o", "out.dll"}, 0},
                    MemoryCase{"Merge", {"merge", "SIZE.dll", "b.dll", "-o", "out.dll"}, 64}),
    labelOf<MemoryCase>);
#endif

#ifndef _WIN32
// The inputs of the writing commands' cases: a notebook a.dll of one
// record, b.dll of another, its export a.json, and a table t.ct.
void writeInputs(const ScratchDir &dir)
{
    writeAll(dir.file("a.dll"), record("Doom", "", "", "0x0040"));
    writeAll(dir.file("b.dll"), record("Quake", "", "", "0x0050"));
    writeAll(dir.file("a.json"), zrvtest::runTool({"export", dir.file("a.dll")}).out);
    writeAll(dir.file("t.ct"), "<CheatTable><CheatEntries><CheatEntry><Description>\"ammo\"</Description>"
                               "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>");
}

const std::vector<ToolCase> kForcedWrites = {
    {"Import", {"import", "a.json", "-o", "OUT", "--force"}},
    {"ImportCt", {"import-ct", "t.ct", "--name", "ADDED", "-o", "OUT", "--force"}},
    {"Merge", {"merge", "a.dll", "b.dll", "-o", "OUT", "--force"}},
};

std::vector<std::string> withOutput(std::vector<std::string> args, const std::string &output)
{
    std::replace(args.begin(), args.end(), std::string("OUT"), output);
    return args;
}

struct NodeRun {
    const char *label;
    mode_t type;
    const char *kind;
    ToolCase run;
    friend std::ostream &operator<<(std::ostream &os, const NodeRun &c) { return os << c.label; }
};

class ForceOntoANode : public testing::TestWithParam<NodeRun> {};

// --force replaces a notebook, never a device or a FIFO named as the output:
// refused as --append refuses it (as a file it will not open), and the node
// is still there as it was.
TEST_P(ForceOntoANode, IsRefusedAndTheNodeStays)
{
    if (GetParam().type == S_IFCHR && geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    ScratchDir dir;
    writeInputs(dir);
    ASSERT_EQ(mknod(dir.file("N").c_str(), GetParam().type | 0666, makedev(1, 3)), 0);
    const Outcome run = runExecutable(dir, withOutput(GetParam().run.args, "N"));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "zrvtool: " + GetParam().run.args[0] + ": The data file N could not be opened. "
                           + zrv::notRegularFileReason(GetParam().kind) + "\n");
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("N").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, GetParam().type);
    const Outcome appended = runExecutable(dir, {"import-ct", "t.ct", "--name", "ADDED", "-o", "N", "--append"});
    EXPECT_EQ(appended.status, 1);
    EXPECT_EQ(appended.err, "zrvtool: import-ct: The data file N could not be opened. "
                                + zrv::notRegularFileReason(GetParam().kind) + "\n");
}

std::vector<NodeRun> nodeRuns()
{
    std::vector<NodeRun> runs;
    for (const ToolCase &c : kForcedWrites) {
        runs.push_back({c.label, S_IFIFO, "a FIFO (a named pipe)", c});
        runs.push_back({c.label, S_IFCHR, "a device", c});
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Writes, ForceOntoANode, testing::ValuesIn(nodeRuns()),
                         [](const testing::TestParamInfo<NodeRun> &info) {
                             return std::string(info.param.label) + (info.param.type == S_IFIFO ? "Fifo" : "Device");
                         });

struct LinkRun {
    const char *label;
    const char *target; // what the link holds; "DIR/" is the scratch directory
    ToolCase run;       // text: the notebook the link leads to afterwards, in records
    const char *leadsTo = "real/ZRV32.dll";
    friend std::ostream &operator<<(std::ostream &os, const LinkRun &c) { return os << c.label; }
};

class WriteThroughALink : public testing::TestWithParam<LinkRun> {};

// ZRV32.dll a link to real/ZRV32.dll: adding to it or replacing it writes the
// notebook the link leads to, beside it, and the link stays. A link that
// leads nowhere yet is replaced as the program opens it: the file it names
// is made.
TEST_P(WriteThroughALink, KeepsTheLinkAndWritesWhatItLeadsTo)
{
    ScratchDir dir;
    writeInputs(dir);
    std::filesystem::create_directory(dir.path() / "real");
    writeAll(dir.file("real/ZRV32.dll"), record("Old", "", "", "0x0010"));
    std::filesystem::create_symlink(zrvtest::inDir(GetParam().target, dir.path()), dir.file());
    const Outcome run = runExecutable(dir, withOutput(GetParam().run.args, "ZRV32.dll"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file()));
    EXPECT_EQ(zrvtest::runTool({"list", dir.file(GetParam().leadsTo)}).out, GetParam().run.text);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteThroughALink,
    testing::Values(LinkRun{"AppendAbsolute", "DIR/real/ZRV32.dll",
                            {"", {"import-ct", "t.ct", "--name", "ADDED", "-o", "OUT", "--append"},
                             "1  Old    0x0010\n2  ADDED  00B08814 ammo\n"}},
                    LinkRun{"AppendRelative", "real/ZRV32.dll",
                            {"", {"import-ct", "t.ct", "--name", "ADDED", "-o", "OUT", "--append"},
                             "1  Old    0x0010\n2  ADDED  00B08814 ammo\n"}},
                    LinkRun{"ForceAbsolute", "DIR/real/ZRV32.dll", {"", kForcedWrites[0].args, "1  Doom  0x0040\n"}},
                    LinkRun{"ForceRelative", "real/ZRV32.dll", {"", kForcedWrites[2].args,
                                                               "1  Doom   0x0040\n2  Quake  0x0050\n"}},
                    LinkRun{"ForceDangling", "real/new.dll", {"", kForcedWrites[0].args, "1  Doom  0x0040\n"}, "real/new.dll"}),
    labelOf<LinkRun>);
#endif

#ifndef _WIN32
// A directory another user may write in but not read (mode 733): the tool
// says why it cannot write its output there, and leaves nothing.
TEST(Executable, SaysWhyItCannotWriteInADirectoryItMayNotRead)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root to switch to one";
    ScratchDir dir;
    writeInputs(dir);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir.file("a.json"), std::filesystem::perms::all);
    std::filesystem::create_directory(dir.path() / "w");
    ASSERT_EQ(chmod(dir.file("w").c_str(), 0733), 0);
    for (const ToolCase &c : kForcedWrites) {
        SCOPED_TRACE(c.label);
        const Outcome run = zrvtest::runToolProcess(dir, withOutput(c.args, "w/new.dll"), dir.file(".stdout"),
                                                    dir.file(".stderr"), 60,
                                                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zrvtool: " + c.args[0] + ": The data file w/new.dll could not be written. "
                               + zrv::unreadableDirectoryReason("w") + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "w"));
}
#endif

class BeyondAscii : public testing::TestWithParam<ToolCase> {};

// Folders, search texts and record names beyond ASCII, and beyond the
// notebook's code page, reach the tool as they are, however the system hands
// a program its arguments: the run says what the same command says
// in-process, where nothing converts them, and that holds the text given.
TEST_P(BeyondAscii, ArgumentsReachTheToolAsTheyAre)
{
    ScratchDir dir;
    for (const char *folder : {"Spiele Über", "Ωmega Ordner"}) {
        std::filesystem::create_directory(pathOf(dir.file(folder)));
        writeAll(dir.file(std::string(folder) + "/ZRV32.dll"),
                 record(u"Quake") + record(u"Überspiel", u"Ärger mit €", u"", u"0x0040 Leben"));
    }
    const Outcome table = zrvtest::runTool({"export", dir.file("Spiele Über/ZRV32.dll"), "--format", "ct", "--name", "Überspiel"});
    ASSERT_EQ(table.status, 0) << table.err;
    writeAll(dir.file("Spiele Über/Über.ct"), table.out);

    // In UTF-8, which every character of the arguments has, with the
    // system's line breaks in the text to read.
    std::vector<std::string> args = zrvtest::inDir(GetParam().args, dir.path());
    args.push_back("--utf8");
    const Outcome expected = zrvtest::runTool(args);
    const Outcome run = runExecutable(dir, args);
    EXPECT_EQ(run.status, expected.status) << run.err;
    EXPECT_EQ(zrvtest::withLineFeeds(run.out), zrvtest::withLineFeeds(expected.out));
    EXPECT_EQ(run.err, zrvtest::withSystemLineEnds(expected.err));
    EXPECT_NE((expected.out + expected.err).find(zrvtest::inDir(GetParam().text, dir.path())), std::string::npos) << expected.out << expected.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BeyondAscii,
    testing::Values(ToolCase{"ListInAFolderWithUmlauts", {"list", "DIR/Spiele Über/ZRV32.dll"}, "2  Überspiel  0x0040 Leben\n"},
                    ToolCase{"ListInAFolderBeyondTheCodePage", {"list", "DIR/Ωmega Ordner/ZRV32.dll"}, "2  Überspiel"},
                    ToolCase{"FindTextWithUmlauts", {"find", "üBERsp", "DIR/Spiele Über/ZRV32.dll"}, "2  Überspiel"},
                    ToolCase{"ExportARecordByItsName",
                             {"export", "DIR/Spiele Über/ZRV32.dll", "--format", "ct", "--name", "überspiel"},
                             "<Description>\"Überspiel\"</Description>"},
                    ToolCase{"ARecordNameBeyondTheCodePage",
                             {"export", "DIR/Ωmega Ordner/ZRV32.dll", "--format", "ct", "--name", "Ωberspiel"},
                             "no record is named \"Ωberspiel\""},
                    ToolCase{"AGameNameBeyondTheCodePage",
                             {"import-ct", "DIR/Spiele Über/Über.ct", "--name", "Ωmega", "-o", "DIR/Ωmega Ordner/neu.dll"},
                             "the game's name \"Ωmega\" is not 1 to"}),
    labelOf<ToolCase>);

#ifdef _WIN32
// UTF-16 arguments as UTF-8; a lone surrogate as bytes that are not UTF-8,
// which the tool refuses as it refuses such bytes on POSIX.
TEST(Arguments, AreUtf8AndALoneSurrogateIsRefused)
{
    EXPECT_EQ(zrv::utf8OfArgument(L"Spiele \u00DCber \u20AC"), "Spiele \xC3\x9C" "ber \xE2\x82\xAC");
    EXPECT_EQ(zrv::utf8OfArgument(L"\U0001F47E"), "\xF0\x9F\x91\xBE");
    const std::wstring lone = {L'a', wchar_t(0xD83D), L'b', wchar_t(0xDC7E)};
    const std::string bytes = zrv::utf8OfArgument(lone);
    EXPECT_EQ(bytes, "a\xED\xA0\xBD" "b\xED\xB1\xBE");
    const Outcome found = zrvtest::runTool({"find", bytes});
    EXPECT_EQ(found.status, 2);
    EXPECT_NE(found.err.find("the text to find is not UTF-8"), std::string::npos) << found.err;
    const Outcome listed = zrvtest::runTool({"list", bytes});
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.err.find("could not be opened"), std::string::npos) << listed.err;
}
#endif

class SameBytes : public testing::TestWithParam<ToolCase> {};

// Line breaks, the fields' own CR LF among them, reach the output file as
// they reach a string in-process: nothing turns "\n" into CR LF on the way
// but the line ends of text to read on Windows (text "TEXT"; the records'
// characters are ASCII).
TEST_P(SameBytes, AsTheToolWritesInProcess)
{
    ScratchDir dir;
    writeAll(dir.file(), record("Doom", "a\r\nb", "", "0x0040\r\n0x0050\nlast\r") + record("Quake"));
    std::vector<std::string> inProcess = GetParam().args;
    inProcess.insert(inProcess.begin() + 1, dir.file());
    const Outcome expected = zrvtest::runTool(inProcess);
    ASSERT_EQ(expected.status, 0) << expected.err;
    const Outcome run = runExecutable(dir, GetParam().args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().text == "TEXT" ? zrvtest::withSystemLineEnds(expected.out) : expected.out);
}

INSTANTIATE_TEST_SUITE_P(Formats, SameBytes,
                         testing::Values(ToolCase{"List", {"list"}, "TEXT"}, ToolCase{"Csv", {"export", "--format", "csv"}},
                                         ToolCase{"Text", {"export", "--format", "text"}, "TEXT"},
                                         ToolCase{"Json", {"export"}},
                                         ToolCase{"CheatTable", {"export", "--format", "ct", "--record", "1"}}),
                         labelOf<ToolCase>);

} // namespace
