// The built zrvtool itself, as a user runs it: from a working directory, with
// its output in files.
#include "scratchdir.h"
#include "toolrun.h"

#include "platform/posixfilesystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using zrvtest::readAll;
using zrvtest::record;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

using zrvtest::Outcome;

Outcome runExecutable(const ScratchDir &dir, const std::vector<std::string> &args)
{
    const std::string out = dir.file(".stdout");
    const std::string err = dir.file(".stderr");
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
    Outcome run{WEXITSTATUS(status), readAll(out), readAll(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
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

    zrv::PosixFileSystem fs;
    auto program = fs.openLocked(dir.file());
    const Outcome locked = runExecutable(dir, {"list"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("It is open for writing in the notebook program."), std::string::npos) << locked.err;

    const Outcome usage = runExecutable(dir, {"export", "--format", "yaml"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
}

} // namespace
