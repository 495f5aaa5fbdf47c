// The built zrvtool itself, as a user runs it: from a working directory, with
// its output in files.
#include "scratchdir.h"
#include "toolrun.h"

#include "nativefilesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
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

#ifdef _WIN32
// Quoted for the C runtime's parser; no argument here holds a quote.
std::wstring commandLine(const std::vector<std::string> &args)
{
    std::wstring line = L"zrvtool";
    for (const std::string &a : args)
        line += L" \"" + pathOf(a).wstring() + L"\"";
    return line;
}

Outcome runProcess(const ScratchDir &dir, const std::vector<std::string> &args, const std::string &out,
                   const std::string &err)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    auto create = [&](const std::string &name) {
        return CreateFileW(pathOf(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE o = create(out);
    const HANDLE e = create(err);
    if (o == INVALID_HANDLE_VALUE || e == INVALID_HANDLE_VALUE) {
        CloseHandle(o);
        CloseHandle(e);
        return {-1, "", "output files not made"};
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = o;
    startup.hStdError = e;
    PROCESS_INFORMATION process{};
    const std::wstring program = pathOf(ZRVTOOL_EXE).wstring();
    std::wstring line = commandLine(args);
    const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.path().c_str(), &startup, &process);
    CloseHandle(o);
    CloseHandle(e);
    if (!started)
        return {-1, "", "CreateProcessW failed: " + zrv::windowsReason(GetLastError())};
    DWORD status = DWORD(-1);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 125);
        WaitForSingleObject(process.hProcess, 10000);
    } else if (!GetExitCodeProcess(process.hProcess, &status)) {
        status = DWORD(-1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {int(status), readAll(out), readAll(err)};
}
#else
Outcome runProcess(const ScratchDir &dir, const std::vector<std::string> &args, const std::string &out,
                   const std::string &err)
{
    const pid_t child = fork();
    if (child < 0)
        return {-1, "", "fork failed"};
    if (child == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.path().c_str()) != 0)
            _exit(120);
        std::vector<char *> argv{const_cast<char *>(ZRVTOOL_EXE)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZRVTOOL_EXE, argv.data());
        _exit(121);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return {-1, "", "did not exit"};
    return {WEXITSTATUS(status), readAll(out), readAll(err)};
}
#endif

Outcome runExecutable(const ScratchDir &dir, const std::vector<std::string> &args)
{
    const std::string out = dir.file(".stdout");
    const std::string err = dir.file(".stderr");
    Outcome run = runProcess(dir, args, out, err);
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

TEST(Executable, ExitStatusesOfARunningProgramAndOfBadUsage)
{
    ScratchDir dir;
    writeAll(dir.file(), record("Doom", "", "", "0x0040\r\nsecond"));
    EXPECT_EQ(runExecutable(dir, {"list"}).out, "1  Doom  0x0040\n");

    zrv::NativeFileSystem fs;
    auto program = fs.openLocked(dir.file());
    const Outcome locked = runExecutable(dir, {"list"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("It is open for writing in the notebook program."), std::string::npos) << locked.err;

    const Outcome usage = runExecutable(dir, {"export", "--format", "yaml"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
}

class SameBytes : public testing::TestWithParam<ToolCase> {};

// Line breaks, the fields' own CR LF among them, reach the output file as
// they reach a string in-process: nothing turns "\n" into CR LF on the way.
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
    EXPECT_EQ(run.out, expected.out);
}

INSTANTIATE_TEST_SUITE_P(Formats, SameBytes,
                         testing::Values(ToolCase{"List", {"list"}}, ToolCase{"Csv", {"export", "--format", "csv"}},
                                         ToolCase{"Text", {"export", "--format", "text"}},
                                         ToolCase{"Json", {"export"}}),
                         labelOf<ToolCase>);

} // namespace
