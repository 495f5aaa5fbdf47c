// zrvtool check: its text, JSON and summary over a fake process memory and,
// in a real running program read by the real executable, every value,
// address and error, pointer widths, pages that never answer and processes
// in every state; signature lines, and zrvtool sign, whose lines find the
// values again in the program after an update.
#include "check.h"

#include "checkedgame.h"
#include "processmemory.h"

#ifdef ZRV_SIGNATURE_MAKER
#include "signaturemaker.h"
#endif
#include "executableimage.h"

#include "fakegamememory.h"
#include "recordbytes.h"
#include "scratchdir.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#ifdef ZRV_CHECK_TARGET
#ifdef _WIN32
#include "win32filesystem.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#endif

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zrv::ReadOutcome;

using zrvtest::FakeMemory;
using zrvtest::world;

// The fake as a game opened for checks.
zrv::CheckedGame opened(const std::shared_ptr<FakeMemory> &memory)
{
    return zrv::CheckedGame(memory, 1, std::chrono::milliseconds(300));
}

TEST(CheckFake, OtherLinesAreLeftOutAndCounted)
{
    auto game = opened(world());
    const auto report = game.check("found with the editor\r\n0x20010 hp\r\n\r\n1000 gold");
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].line, 2u);
    EXPECT_EQ(report.leftOut, 3u);
    EXPECT_EQ(zrv::tool::checkSummary(report), "1 of 1 address line read; 3 lines without an address left out");
}

TEST(CheckFake, RefusedReadsSayWhy)
{
    const auto fake = world();
    fake->refuse = true;
    auto game = opened(fake);
    const auto report = game.check("0x20010 hp\r\n0x10030 -> 0 x");
    std::ostringstream text;
    zrv::tool::writeCheckText(report, text);
    EXPECT_EQ(text.str(), "line 1: 0x20010 hp: the value at 0x20010 (reading refused)\n"
                          "line 2: 0x10030 -> 0 x: step 1 reads 0x10030 (reading refused)\n");
    EXPECT_EQ(zrv::tool::checkSummary(report), "0 of 2 address lines read; the fake's own rule refuses it");
}

TEST(CheckFake, JsonHasNullWhereThereIsNone)
{
    auto game = opened(world());
    const auto report = game.check("0x20010 h\"p\r\nnote\r\n0x20030 nan\r\n0x30000 -> 0 x\r\n"
                                                  "0x20010 \x7f\xc2\x80\xc2\x9d\xc2\xa0.");
    std::ostringstream json;
    zrv::tool::writeCheckJson(report, json);
    EXPECT_EQ(json.str(),
              "[\n"
              "  {\"line\": 1, \"text\": \"0x20010 h\\\"p\", \"address\": \"0x20010\", \"bytes\": \"64000000\", \"int32\": 100, "
              "\"float\": 1.4e-43, \"error\": null},\n"
              "  {\"line\": 3, \"text\": \"0x20030 nan\", \"address\": \"0x20030\", \"bytes\": \"0000c07f\", \"int32\": 2143289344, "
              "\"float\": null, \"error\": null},\n"
              "  {\"line\": 4, \"text\": \"0x30000 -> 0 x\", \"address\": null, \"bytes\": null, \"int32\": null, "
              "\"float\": null, \"error\": \"step 1 reads 0x30000 (not mapped)\"},\n"
              // DEL and the C1 controls escaped, as the text form escapes them; U+00A0 is no control.
              "  {\"line\": 5, \"text\": \"0x20010 \\u007f\\u0080\\u009d\xc2\xa0.\", \"address\": \"0x20010\", \"bytes\": "
              "\"64000000\", \"int32\": 100, \"float\": 1.4e-43, \"error\": null}\n"
              "]\n");
    std::ostringstream none;
    zrv::tool::writeCheckJson(game.check("no address here"), none);
    EXPECT_EQ(none.str(), "[]\n");
}

#ifdef ZRV_CHECK_TARGET

// A build of the target program: which, where, and what runs it.
struct TargetKind {
    std::string program;               // empty when this build has none
    std::string skip;                  // then why
    std::vector<std::string> launcher; // the words before the program: wine's
    bool windows = false;              // a Windows program, with its DLL beside it
};

#ifdef _WIN32
TargetKind kindOf(const std::string &label)
{
    return {label == "windows_updated" ? ZRV_CHECK_TARGET_UPDATED : ZRV_CHECK_TARGET, {}, {}, true};
}
#else
TargetKind kindOf(const std::string &label)
{
    if (label == "linux_64_bit")
        return {ZRV_CHECK_TARGET, {}, {}, false};
    if (label == "linux_32_bit" || label == "linux_32_bit_updated") {
#ifdef ZRV_CHECK_TARGET_32
        return {label == "linux_32_bit" ? ZRV_CHECK_TARGET_32 : ZRV_CHECK_TARGET_32_UPDATED, {}, {}, false};
#else
        return {{}, "the compiler cannot build -m32 programs here (Debian's g++-multilib is missing)", {}, false};
#endif
    }
    if (label == "linux_64_bit_updated")
        return {ZRV_CHECK_TARGET_UPDATED, {}, {}, false};
    // Given by the Windows build's ctest (check_from_linux_into_wine): its
    // target before and after the update, its DLL and its wine launcher,
    // words between |.
    const char *program =
        std::getenv(label == "windows_under_wine_updated" ? "ZRV_WINE_CHECK_TARGET_UPDATED" : "ZRV_WINE_CHECK_TARGET");
    const char *library = std::getenv("ZRV_WINE_CHECK_LIBRARY");
    const char *run = std::getenv("ZRV_WINE_RUN");
    if (!program || !library || !run)
        return {{}, "no Windows target named: the Windows build's ctest runs this case (check_from_linux_into_wine)", {}, true};
    TargetKind kind{program, {}, {}, true};
    std::string words = run;
    for (std::size_t from = 0;;) {
        const std::size_t bar = words.find('|', from);
        kind.launcher.push_back(words.substr(from, bar - from));
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    return kind;
}
#endif

std::string libraryOf(const TargetKind &kind)
{
#ifdef ZRV_CHECK_LIBRARY
    (void)kind;
    return ZRV_CHECK_LIBRARY;
#else
    // Only a Windows kind has a library. kindOf gave such a kind a program only after it had seen
    // this variable set, which matters because a string cannot be made from a null pointer.
    return kind.windows ? std::getenv("ZRV_WINE_CHECK_LIBRARY") : std::string();
#endif
}

// A copy of the target named name (with .exe for Windows) in dir, so that
// no other test's copy has its name; a Windows one with its DLL beside it.
std::filesystem::path copyTarget(const zrvtest::ScratchDir &dir, const std::string &name, const TargetKind &kind)
{
    const std::filesystem::path program = dir.path() / (name + (kind.windows ? ".exe" : ""));
    // A second target of the same name in the same directory uses the copy already there. Copying
    // again would throw, as copy_file does not replace an existing file by default.
    if (!std::filesystem::exists(program)) {
        std::filesystem::copy_file(zrvtest::pathOf(kind.program), program);
        if (kind.windows) {
            const std::filesystem::path library = zrvtest::pathOf(libraryOf(kind));
            std::filesystem::copy_file(library, dir.path() / library.filename());
        }
    }
    // Wine runs as another user when the tests run as root (cmake/winerun).
    using std::filesystem::perms;
    // This replaces the directory's mode with 0755, so other users can enter it and read from it
    // but not write.
    std::filesystem::permissions(dir.path(), perms::owner_all | perms::group_read | perms::group_exec | perms::others_read
                                                 | perms::others_exec);
    return program;
}

// Long enough for wine to start under load, short of the tests' own limit.
constexpr int kStartSeconds = 60;

// The target program, running until it is destroyed, and what it wrote of
// its values: for each kind, the address of the value and its notebook line.
class Target {
public:
    struct Value {
        std::string address; // hex, as the tool writes it
        std::string line;
    };

    // args: words after the program's name, on POSIX only.
    Target(const zrvtest::ScratchDir &dir, const std::string &name, const TargetKind &kind = kindOf("linux_64_bit"),
           const std::vector<std::string> &args = {})
        : program(copyTarget(dir, name, kind))
    {
        start(program, kind, args);
        std::string line;
        while (readLine(line) && line != "ready") {
            const std::size_t first = line.find(' ');
            const std::size_t second = line.find(' ', first + 1);
            if (second != std::string::npos)
                values[line.substr(0, first)] = {"0x" + line.substr(first + 1, second - first - 1), line.substr(second + 1)};
        }
#ifndef _WIN32
        // Wine's process for the program is a child of its launcher; its
        // pid is found by the Windows name, as a Proton game's is.
        if (!kind.launcher.empty() && line == "ready") {
            const zrv::ProcessSearch search = zrv::processesNamed(name + ".exe");
            if (search.found.size() == 1)
                m_program = pid_t(search.found.front().pid);
            for (const auto &f : search.found)
                m_found += " " + std::to_string(f.pid) + " (" + f.commandLine + ")";
        }
#endif
    }
    ~Target() { stop(); }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    std::string pid() const { return std::to_string(m_program); }
#ifndef _WIN32
    // Ends it at once, by the pid this test started.
    void end() const { ::kill(m_child, SIGKILL); }
#endif
    // The processes of the target's name, when there were not just one.
    std::string found() const { return m_found; }

    std::map<std::string, Value> values;
    std::filesystem::path program; // the copy it runs

private:
    // The first whole line of what the target wrote, without its line end (a
    // Windows program's text ends its lines with CR LF); false when none is there yet.
    bool takeLine(std::string &line)
    {
        const std::size_t end = m_pending.find('\n');
        if (end == std::string::npos)
            return false;
        line = m_pending.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_pending.erase(0, end + 1);
        return true;
    }

#ifdef _WIN32
    void start(const std::filesystem::path &program, const TargetKind &, const std::vector<std::string> &)
    {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE inRead = nullptr;
        HANDLE outWrite = nullptr;
        if (!CreatePipe(&inRead, &m_input, &inherited, 0) || !CreatePipe(&m_output, &outWrite, &inherited, 0)
            || !SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0) || !SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0))
            throw std::runtime_error("CreatePipe failed: " + zrv::windowsReason(GetLastError()));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inRead;
        startup.hStdOutput = outWrite;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::wstring line = L"\"" + program.wstring() + L"\"";
        const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &m_process);
        const DWORD error = GetLastError();
        CloseHandle(inRead);
        CloseHandle(outWrite);
        if (!started)
            throw std::runtime_error("CreateProcessW failed: " + zrv::windowsReason(error));
        m_program = m_process.dwProcessId;
    }

    // Waits up to kStartSeconds for one line. It peeks first because ReadFile on an empty pipe
    // would block and the deadline would never be looked at.
    bool readLine(std::string &line)
    {
        const ULONGLONG deadline = GetTickCount64() + kStartSeconds * 1000;
        for (;;) {
            if (takeLine(line))
                return true;
            DWORD available = 0;
            if (!PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr))
                return false; // the target has ended
            if (available == 0) {
                if (GetTickCount64() > deadline)
                    return false;
                Sleep(10);
                continue;
            }
            char buffer[512];
            DWORD got = 0;
            // Asks for no more than is already there, so this read returns at once.
            if (!ReadFile(m_output, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
                return false;
            m_pending.append(buffer, got);
        }
    }

    // Closing the input asks the target to end. It gets 30 seconds for that before it is
    // terminated, and the process handle stays open until the waiting is done.
    void stop()
    {
        CloseHandle(m_input);
        if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.hProcess, 125);
            WaitForSingleObject(m_process.hProcess, 10000);
        }
        CloseHandle(m_output);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }

    PROCESS_INFORMATION m_process{};
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    DWORD m_program = 0;
#else
    void start(const std::filesystem::path &program, const TargetKind &kind, const std::vector<std::string> &args)
    {
        std::vector<std::string> words = kind.launcher;
        words.push_back(program.string());
        words.insert(words.end(), args.begin(), args.end());
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_child = fork();
        if (m_child < 0)
            throw std::runtime_error("fork failed");
        if (m_child == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            zrvtest::execWords(words);
        }
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = out[0];
        m_program = m_child;
        if (!kind.launcher.empty())
            m_program = -1; // until it is found
    }

    bool readLine(std::string &line)
    {
        // The time limit holds for one line, not for the whole start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
        for (;;) {
            if (takeLine(line))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{m_output, POLLIN, 0};
            // With no time left poll is not called, and the 0 counts as a timeout. After an
            // interrupted call the loop works out the remaining time anew, so signals do not
            // stretch the wait.
            const int polled = left.count() > 0 ? poll(&ready, 1, int(left.count())) : 0;
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return false;
            char buffer[512];
            const ssize_t got = ::read(m_output, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            // 0 means that the target closed its output, usually by ending.
            if (got <= 0)
                return false;
            m_pending.append(buffer, std::size_t(got));
        }
    }

    // Ends the target by closing its input, or by SIGKILL to the pids this
    // test started when it does not end in time.
    void stop()
    {
        // The end of its input is the target's sign to finish.
        close(m_input);
        close(m_output);
        // 3000 rounds of 10 ms, about 30 seconds. A waitpid that succeeds also reaps the child, so
        // its pid no longer shows up as a process.
        for (int waited = 0; waited < 3000; ++waited) {
            if (waitpid(m_child, nullptr, WNOHANG) == m_child)
                return;
            usleep(10000);
        }
        // Under wine, killing the launcher need not end the program, so that is killed by its own
        // pid. The test for a positive pid is vital: kill(-1, ...) would signal each process this
        // user may signal.
        if (m_program > 0 && m_program != m_child)
            kill(m_program, SIGKILL);
        kill(m_child, SIGKILL);
        // Blocks until the killed child is gone and reaped.
        waitpid(m_child, nullptr, 0);
    }

    pid_t m_child = -1;
    pid_t m_program = -1; // the target's own pid: the child's, or wine's process
    int m_input = -1;
    int m_output = -1;
#endif
    // What the target wrote after the last whole line taken.
    std::string m_pending;
    std::string m_found;
};

// A name of the target's copy that no other test takes.
std::string uniqueName(const zrvtest::ScratchDir &dir)
{
    // Takes up to eight characters of the scratch directory's name from the fifth on, so the
    // result has at most 10, or 14 with ".exe". That stays within the 15 characters Linux keeps of
    // a process's name. A directory name shorter than four characters would make substr throw.
    return "zt" + dir.path().filename().string().substr(4, 8);
}

// Standard error is text, with the system's line breaks.
#ifdef _WIN32
constexpr const char *kErrorLineEnd = "\r\n";
#else
constexpr const char *kErrorLineEnd = "\n";
#endif

// Long enough for zrvtool.exe to start under wine.
constexpr int kRunSeconds = 60;

// The real zrvtool check in dir, its output in files, after the words of
// before (setpriv and its options).
zrvtest::Outcome runCheck(const zrvtest::ScratchDir &dir, std::vector<std::string> args,
                 const std::vector<std::string> &before = {})
{
    args.insert(args.begin(), "check");
    zrvtest::Outcome run = zrvtest::runToolProcess(dir, args, dir.file("out"), dir.file("err"), kRunSeconds, before);
    // The text form is text to read, its lines ended as the system ends them;
    // JSON is data.
    if (std::find(args.begin(), args.end(), "json") == args.end())
        run.out = zrvtest::withLineFeeds(run.out);
    return run;
}

// The target's lines in three records, with a broken chain, a module that is
// not loaded, symbolic addresses and a line that is no address.
void writeRecords(const zrvtest::ScratchDir &dir, const Target &t)
{
    // Each record tests one outcome: all lines readable in the first, one readable and two failing
    // in the second, and symbolic addresses with a plain note in the third. The expected texts in
    // EveryValueAddressAndError depend on this order.
    const std::string addresses[] = {
        t.values.at("data").line + "\r\n" + t.values.at("chain").line + "\r\n" + t.values.at("library").line,
        t.values.at("bare").line + "\r\n" + t.values.at("broken").line + "\r\nabsent.dll+10 gone",
        "[base]+8 sym\r\n{player} hp\r\nfound by scanning",
    };
    std::ofstream file(dir.path() / "ZRV32.dll", std::ios::binary);
    for (const std::string &a : addresses) {
        // Address text over 100 characters stops the writing here, with the text shown, before a
        // record is made from it.
        ASSERT_LE(a.size(), 100u) << a;
        // The index comes from the element's place in the array, so the records are called "Target
        // 1" to "Target 3".
        file << zrvtest::record("Target " + std::to_string(&a - addresses + 1), "", "", a);
    }
}

std::string successText(std::size_t line, const Target::Value &v, const std::string &value)
{
    return "line " + std::to_string(line) + ": " + v.line + ": " + v.address + " = " + value + "\n";
}

std::string successJson(std::size_t line, const Target::Value &v, const std::string &rest)
{
    // Built piece by piece: GCC 12 warns (-Wrestrict) of a literal inserted
    // into a string or put before a temporary one, a false alarm inside its
    // library.
    std::string text;
    for (char c : v.line) {
        if (c == '"')
            text += '\\';
        text += c;
    }
    std::string json = "  {\"line\": ";
    json += std::to_string(line);
    json += ", \"text\": \"" + text + "\", \"address\": \"" + v.address + "\", " + rest + ", \"error\": null}";
    return json;
}

// Puts text and error in as they are, so the caller must have escaped their quotes.
std::string failureJson(std::size_t line, const std::string &text, const std::string &error)
{
    return "  {\"line\": " + std::to_string(line) + ", \"text\": \"" + text
           + "\", \"address\": null, \"bytes\": null, \"int32\": null, \"float\": null, \"error\": \"" + error + "\"}";
}

// Each build of the target: Linux with 8-byte and 4-byte pointers, and the
// Windows one run by wine, read by the Linux tool; in a Windows build, the
// Windows one read by zrvtool.exe, both under wine.
class CheckProcess : public testing::TestWithParam<const char *> {};

TEST_P(CheckProcess, EveryValueAddressAndError)
{
    const TargetKind kind = kindOf(GetParam());
    if (kind.program.empty())
        GTEST_SKIP() << kind.skip;
    zrvtest::ScratchDir dir;
    const std::string name = uniqueName(dir);
    Target t(dir, name, kind);
    ASSERT_EQ(t.values.count("broken"), 1u) << "the target did not start";
    ASSERT_NE(t.pid(), "-1") << "wine's process for " << name << ".exe was not found; of that name:" << t.found();
    writeRecords(dir, t);
    const auto &v = t.values;
    const std::string hundred = "100 (bytes 64000000, float 1.4e-43)";
    const std::string broken = "step 3 reads 0x1000 (not mapped)";
    const std::string absent = "module \"absent.dll\" is not loaded in process " + t.pid();
    const std::string symbolic = "a symbolic address, which only the memory editor that defined it can resolve";
    struct Case {
        const char *record;
        int status;
        std::string text;
        std::string json;
        std::string summary;
    };
    const Case cases[] = {
        {"1", 0,
         successText(1, v.at("data"), hundred) + successText(2, v.at("chain"), "-123456 (bytes c01dfeff, not a finite float)")
             + successText(3, v.at("library"), "1075838976 (bytes 00002040, float 2.5)"),
         "[\n" + successJson(1, v.at("data"), "\"bytes\": \"64000000\", \"int32\": 100, \"float\": 1.4e-43") + ",\n"
             + successJson(2, v.at("chain"), "\"bytes\": \"c01dfeff\", \"int32\": -123456, \"float\": null") + ",\n"
             + successJson(3, v.at("library"), "\"bytes\": \"00002040\", \"int32\": 1075838976, \"float\": 2.5") + "\n]\n",
         "3 of 3 address lines read"},
        {"2", 1,
         successText(1, v.at("bare"), hundred) + "line 2: " + v.at("broken").line + ": " + broken + "\nline 3: absent.dll+10 gone: "
             + absent + "\n",
         "[\n" + successJson(1, v.at("bare"), "\"bytes\": \"64000000\", \"int32\": 100, \"float\": 1.4e-43") + ",\n"
             + failureJson(2, [&] { std::string l = v.at("broken").line; l.insert(l.find('"', 1), "\\"); return "\\" + l; }(), broken)
             + ",\n" + failureJson(3, "absent.dll+10 gone", "module \\\"absent.dll\\\" is not loaded in process " + t.pid()) + "\n]\n",
         "1 of 3 address lines read"},
        {"3", 1, "line 1: [base]+8 sym: " + symbolic + "\nline 2: {player} hp: " + symbolic + "\n",
         "[\n" + failureJson(1, "[base]+8 sym", symbolic) + ",\n" + failureJson(2, "{player} hp", symbolic) + "\n]\n",
         "0 of 2 address lines read; 1 line without an address left out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("record ") + c.record);
        const std::string summary =
            "zrvtool: check: record " + std::string(c.record) + ", process " + t.pid() + ": " + c.summary + kErrorLineEnd;
        const zrvtest::Outcome text = runCheck(dir, {"--record", c.record, "--pid", t.pid()});
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.out, c.text);
        EXPECT_EQ(text.err, summary);
        const zrvtest::Outcome json = runCheck(dir, {"--record", c.record, "--pid", t.pid(), "--format", "json"});
        EXPECT_EQ(json.status, c.status);
        EXPECT_EQ(json.out, c.json);
        EXPECT_EQ(json.err, summary);
    }
    // Found by its name, which for a Windows program is compared without case.
    std::string shown = name + (kind.windows ? ".exe" : "");
    if (kind.windows)
        std::transform(shown.begin(), shown.end(), shown.begin(), [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
    const zrvtest::Outcome named = runCheck(dir, {"--record", "1", "--process", shown});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, cases[0].text);
}

#ifdef _WIN32
const char *const kTargets[] = {"windows"};
#else
const char *const kTargets[] = {"linux_64_bit", "linux_32_bit", "windows_under_wine"};
#endif
INSTANTIATE_TEST_SUITE_P(Targets, CheckProcess, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

#ifndef _WIN32
// --pointer as a command line gives it, over the target's own width: 8 on a
// 64-bit target and 4 on a 32-bit one follow the chain to the value the target
// wrote; 8 on a 32-bit one reads the word after the root pointer with it.
struct PointerCase {
    const char *label;
    const char *target;
    const char *pointer;
    bool widerThanTarget;
    bool narrow = false; // the 4-byte pointers a 64-bit target keeps, above 4 GiB
    friend std::ostream &operator<<(std::ostream &os, const PointerCase &c) { return os << c.label; }
};

class CheckPointerOption : public testing::TestWithParam<PointerCase> {};

TEST_P(CheckPointerOption, ReadsPointersOfThatWidth)
{
    const PointerCase &c = GetParam();
    const TargetKind kind = kindOf(c.target);
    if (kind.program.empty())
        GTEST_SKIP() << kind.skip;
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir), kind);
    ASSERT_EQ(t.values.count("broken"), 1u) << "the target did not start";
    writeRecords(dir, t);
    if (c.narrow) {
        const Target::Value &narrow = t.values.at("narrow");
        {
            std::ofstream file(dir.path() / "ZRV32.dll", std::ios::binary);
            file << zrvtest::record("Narrow", "", "", narrow.line);
        }
        const zrvtest::Outcome r = runCheck(dir, {"--record", "1", "--pid", t.pid(), "--pointer", c.pointer});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, successText(1, narrow, "100 (bytes 64000000, float 1.4e-43)"));
        return;
    }
    const zrvtest::Outcome r = runCheck(dir, {"--record", "1", "--pid", t.pid(), "--pointer", c.pointer});
    const std::string data = successText(1, t.values.at("data"), "100 (bytes 64000000, float 1.4e-43)");
    const std::string library = successText(3, t.values.at("library"), "1075838976 (bytes 00002040, float 2.5)");
    if (!c.widerThanTarget) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, data + successText(2, t.values.at("chain"), "-123456 (bytes c01dfeff, not a finite float)") + library);
        return;
    }
    // The target stores 5A5A5A5A after each of its 4-byte pointers.
    EXPECT_EQ(r.status, 1);
    const std::string chain = "line 2: " + t.values.at("chain").line + ": step 2 reads 0x5a5a5a5a";
    const std::string end = " (not mapped)\n" + library;
    ASSERT_GT(r.out.size(), data.size() + chain.size() + end.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, data.size() + chain.size()), data + chain) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Widths, CheckPointerOption,
                         testing::Values(PointerCase{"eight_on_64_bits", "linux_64_bit", "8", false},
                                         PointerCase{"four_on_32_bits", "linux_32_bit", "4", false},
                                         PointerCase{"eight_on_32_bits", "linux_32_bit", "8", true},
                                         PointerCase{"four_on_64_bits_from_a_base_above_4_gib", "linux_64_bit", "4", false, true}),
                         [](const testing::TestParamInfo<PointerCase> &info) { return std::string(info.param.label); });

TEST(CheckProcessByName, FoundByItsExecutablesName)
{
    zrvtest::ScratchDir dir;
    const std::string name = uniqueName(dir);
    std::optional<Target> first;
    first.emplace(dir, name);
    writeRecords(dir, *first);
    const zrvtest::Outcome one = runCheck(dir, {"--name", "target 1", "--process", name});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.substr(0, one.out.find('\n') + 1), successText(1, first->values.at("data"), "100 (bytes 64000000, float 1.4e-43)"));

    // A command line past what the list shows is cut with the marker of every cut text.
    const std::string longWord(300, 'w');
    std::optional<Target> second;
    second.emplace(dir, name, kindOf("linux_64_bit"), std::vector<std::string>{longWord});
    const zrvtest::Outcome two = runCheck(dir, {"--record", "1", "--process", name});
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.out, "");
    EXPECT_NE(two.err.find("2 processes are named \"" + name + "\"; choose one with --pid: " + first->pid() + " ("), std::string::npos)
        << two.err;
    const std::string commandLine = second->program.string() + " " + longWord;
    EXPECT_NE(two.err.find(", " + second->pid() + " (" + commandLine.substr(0, 200) + " [... "
                           + std::to_string(commandLine.size() - 200) + " more bytes])"),
              std::string::npos)
        << two.err;

    first.reset();
    second.reset();
    const zrvtest::Outcome none = runCheck(dir, {"--record", "1", "--process", name});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "zrvtool: check: no process is named \"" + name + "\"\n");
}

#endif

// The real zrvtool sign in dir, as runCheck runs check.
zrvtest::Outcome runSign(const zrvtest::ScratchDir &dir, std::vector<std::string> args)
{
    args.insert(args.begin(), "sign");
    zrvtest::Outcome run = zrvtest::runToolProcess(dir, args, dir.file("out"), dir.file("err"), kRunSeconds);
    run.out = zrvtest::withLineFeeds(run.out);
    return run;
}

// Records of one line of addresses each, in dir's ZRV32.dll.
void writeLines(const zrvtest::ScratchDir &dir, const std::vector<std::string> &addresses)
{
    std::ofstream file(dir.path() / "ZRV32.dll", std::ios::binary);
    for (const std::string &a : addresses) {
        ASSERT_LE(a.size(), 100u) << a;
        file << zrvtest::record("Target " + std::to_string(&a - addresses.data() + 1), "", "", a);
    }
}

// A line signed in the target as it was built first reads the value in the
// target after its update, where the module line it was made from does not:
// with 8-byte pointers through a RIP-relative displacement, with 4-byte ones
// through the absolute address in the code; in the Windows target too, signed
// and read by zrvtool.exe under wine.
class SignAcrossUpdate : public testing::TestWithParam<const char *> {};

TEST_P(SignAcrossUpdate, TheSignedLineFindsTheValueAfterTheUpdate)
{
#ifndef ZRV_SIGNATURE_MAKER
    GTEST_SKIP() << "this build has no signature maker";
#endif
    const TargetKind kind = kindOf(GetParam());
    const TargetKind updated = kindOf(GetParam() + std::string("_updated"));
    for (const TargetKind *k : {&kind, &updated})
        if (k->program.empty())
            GTEST_SKIP() << k->skip;
    zrvtest::ScratchDir dir;
    zrvtest::ScratchDir updateDir;
    const std::string name = uniqueName(dir);
    const std::string module = name + (kind.windows ? ".exe" : "");
    const std::string hundred = " = 100 (bytes 64000000, float 1.4e-43)\n";
    std::string moduleLine;
    std::string signedLine;
    std::filesystem::path firstFile;
    std::string firstLeads; // where the signed line led in the running first version
    // Where a check's signature line matched and led, module-relative, as said
    // before its value.
    const auto ledTo = [](const std::string &out) {
        const std::size_t from = out.find(": pattern at ");
        return from == std::string::npos ? std::string() : out.substr(from, out.find(';', from) - from);
    };
    {
        Target first(dir, name, kind);
        firstFile = first.program;
        ASSERT_EQ(first.values.count("data"), 1u) << "the target did not start";
        ASSERT_NE(first.pid(), "-1") << "wine's process for " << module << " was not found; of that name:" << first.found();
        moduleLine = first.values.at("data").line;
        writeLines(dir, {moduleLine, moduleLine});
        const zrvtest::Outcome made = runSign(dir, {"--record", "1", "--pid", first.pid(), "--write"});
        ASSERT_EQ(made.status, 0) << made.err;
        signedLine = made.out.substr(0, made.out.find('\n'));
        EXPECT_EQ(made.out, signedLine + "\n");
        EXPECT_EQ(signedLine.rfind("\"" + module + "\"[", 0), 0u) << signedLine;
        EXPECT_EQ(signedLine.substr(signedLine.size() - 5), " data");
        EXPECT_EQ(made.err, "zrvtool: sign: record 1, process " + first.pid() + ": 1 of 1 module lines signed; written to ZRV32.dll"
                                + kErrorLineEnd);
        const zrvtest::Outcome listed = zrvtest::runToolProcess(dir, {"list"}, dir.file("out"), dir.file("err"), kRunSeconds);
        EXPECT_EQ(zrvtest::withLineFeeds(listed.out), "1  Target 1  " + signedLine + "\n2  Target 2  " + moduleLine + "\n");
        const zrvtest::Outcome now = runCheck(dir, {"--record", "1", "--pid", first.pid()});
        EXPECT_EQ(now.status, 0) << now.err;
        EXPECT_NE(now.out.find(": pattern at \"" + module + "\"+"), std::string::npos) << now.out;
        EXPECT_TRUE(now.out.ends_with("; " + first.values.at("data").address + hundred)) << now.out;
        firstLeads = ledTo(now.out);
    }
    Target second(updateDir, name, updated);
    ASSERT_EQ(second.values.count("data"), 1u) << "the updated target did not start";
    ASSERT_NE(second.pid(), "-1") << "wine's process for the updated " << module << " was not found; of that name:" << second.found();
    ASSERT_NE(second.values.at("data").line, moduleLine) << "the update did not move the value";
    const zrvtest::Outcome old = runCheck(dir, {"--record", "2", "--pid", second.pid()});
    EXPECT_EQ(old.out.find(second.values.at("data").address + hundred), std::string::npos) << old.out;
    const zrvtest::Outcome found = runCheck(dir, {"--record", "1", "--pid", second.pid()});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_TRUE(found.out.ends_with("; " + second.values.at("data").address + hundred)) << found.out;
    const zrvtest::Outcome json = runCheck(dir, {"--record", "1", "--pid", second.pid(), "--format", "json"});
    EXPECT_NE(json.out.find("\"pattern_at\": \"\\\"" + module + "\\\"+"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"leads_to\": \"\\\"" + module + "\\\"+"), std::string::npos) << json.out;

    // The game's files, without running them: the signed line leads in each
    // to where it led in that version running.
    const std::string secondLeads = ledTo(found.out);
    ASSERT_FALSE(firstLeads.empty());
    ASSERT_FALSE(secondLeads.empty());
    for (const auto &[file, leads] : {std::pair{firstFile, firstLeads}, std::pair{second.program, secondLeads}}) {
        SCOPED_TRACE(file.string());
        const zrvtest::Outcome image = runCheck(dir, {"--record", "1", "--image", file.string()});
        EXPECT_EQ(image.status, 0) << image.err;
        EXPECT_EQ(image.out.rfind("line 1: " + signedLine + leads, 0), 0u) << image.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SignAcrossUpdate, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

#ifndef _WIN32

std::string fileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A signature line that cannot be followed says why, by what the target's
// image holds: bytes in it nowhere, twice, and once with a displacement that
// leads far past anything mapped.
TEST(CheckSignature, ALineThatLeadsNowhereSaysWhy)
{
    zrvtest::ScratchDir dir;
    const std::string name = uniqueName(dir);
    Target t(dir, name);
    const std::string module = "\"" + name + "\"";
    struct Case {
        std::string line;
        std::string error; // its start, and then its end
        std::string errorEnd;
        std::string json;  // what the JSON object ends with: a line that is no signature has no pattern
    };
    const Case cases[] = {
        {module + "[DE AD BE EF 0B AD F0 0D] none", "the pattern is not in " + module, "",
         "\"pattern_at\": null, \"leads_to\": null}"},
        {module + "[5A 52 56 32 5A A5 3C C3] twice", "the pattern is in " + module + " 2 times (+",
         "); a signature must match once", "\"pattern_at\": null, \"leads_to\": null}"},
        {module + "[00 00 00 70 5A 52 56 31]@0 far", "the pattern at " + module + "+",
         " leads outside every mapping of the process", ", \"leads_to\": null}"},
        {module + "[00 00 00 70 5A 52 56 31 zz] unread", "the signature in " + module + " cannot be read: ",
         "the brackets hold something other than hex bytes and ??", "and ??\"}"},
    };
    std::vector<std::string> lines;
    for (const Case &c : cases)
        lines.push_back(c.line);
    writeLines(dir, lines);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string record = std::to_string(&c - cases + 1);
        const zrvtest::Outcome text = runCheck(dir, {"--record", record, "--pid", t.pid()});
        EXPECT_EQ(text.status, 1);
        const std::string head = "line 1: " + c.line + ": " + c.error;
        EXPECT_EQ(text.out.substr(0, head.size()), head);
        EXPECT_TRUE(text.out.ends_with(c.errorEnd + "\n")) << text.out;
        const zrvtest::Outcome json = runCheck(dir, {"--record", record, "--pid", t.pid(), "--format", "json"});
        EXPECT_NE(json.out.find(c.json + "\n]\n"), std::string::npos) << json.out;
    }
}

// What sign does not do: a line whose signed form is longer than a line may
// be is listed with why and left; lines that fit one by one and not together
// are not written, and the file is as it was.
TEST(Sign, WhatDoesNotFitIsNotWritten)
{
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir));
    const std::string data = t.values.at("data").line;
    const std::string longLine = data + std::string(99 - data.size(), 'x');
    writeLines(dir, {longLine, data + "\r\n" + t.values.at("chain").line});
    const std::string before = fileBytes(dir.path() / "ZRV32.dll");

    const zrvtest::Outcome tooLong = runSign(dir, {"--record", "1", "--pid", t.pid(), "--write"});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.out, longLine + "\n");
    EXPECT_EQ(tooLong.err, "zrvtool: sign: line 1: " + longLine + ": not signed: the signed line would not fit 100 characters"
                               + kErrorLineEnd + "zrvtool: sign: record 1, process " + t.pid() + ": 0 of 1 module lines signed"
                               + kErrorLineEnd);

    const zrvtest::Outcome together = runSign(dir, {"--record", "2", "--pid", t.pid(), "--write"});
    EXPECT_EQ(together.status, 1);
    EXPECT_NE(together.err.find("zrvtool: sign: record 2 is not written: its addresses with lines 1, 2 signed are "),
              std::string::npos)
        << together.err;
    EXPECT_NE(together.err.find(" characters, more than the 100 the field holds"), std::string::npos) << together.err;
    EXPECT_EQ(fileBytes(dir.path() / "ZRV32.dll"), before);
}

// The lines around a signed one are written back as they were, a blank first
// line included, so that no line moves to another's number.
TEST(Sign, KeepsTheLinesAroundTheSignedOne)
{
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir));
    const std::string data = t.values.at("data").line;
    writeLines(dir, {"\r\n" + data + "\r\nthe key"});
    const zrvtest::Outcome made = runSign(dir, {"--record", "1", "--pid", t.pid(), "--write"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string signedLine = made.out.substr(made.out.find('\n') + 1, made.out.find('\n', made.out.find('\n') + 1) - made.out.find('\n') - 1);
    ASSERT_NE(signedLine.find("\"["), std::string::npos) << made.out;
    const std::string bytes = fileBytes(dir.path() / "ZRV32.dll");
    EXPECT_NE(bytes.find("\r\n" + signedLine + "\r\nthe key"), std::string::npos) << made.out;
    const zrvtest::Outcome checked = runCheck(dir, {"--record", "1", "--pid", t.pid()});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out.rfind("line 2: " + signedLine + ": pattern at ", 0), 0u) << checked.out;
}

// A module line that sign leaves as it is says why, by what the target holds:
// a place in its data that reads now but that no code addresses (two bytes
// into its value), and a chain that breaks.
struct LeftCase {
    const char *label;
    std::string (*line)(const Target &);
    std::string reason; // its start
    bool whole;         // the reason is all of it
    friend std::ostream &operator<<(std::ostream &os, const LeftCase &c) { return os << c.label; }
};

std::string unreferencedLine(const Target &t)
{
    const std::string data = t.values.at("data").line;
    const std::size_t plus = data.find("\"+");
    const std::size_t space = data.find(' ', plus);
    const std::uint64_t offset = std::stoull(data.substr(plus + 2, space - plus - 2), nullptr, 16);
    std::ostringstream line;
    line << data.substr(0, plus + 2) << std::uppercase << std::hex << offset + 2 << " inside data";
    return line.str();
}

class SignLeaves : public testing::TestWithParam<LeftCase> {};

TEST_P(SignLeaves, ALineItCannotSignSaysWhy)
{
    const LeftCase &c = GetParam();
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir));
    const std::string line = c.line(t);
    writeLines(dir, {line});
    const std::string before = fileBytes(dir.path() / "ZRV32.dll");
    const zrvtest::Outcome left = runSign(dir, {"--record", "1", "--pid", t.pid(), "--write"});
    EXPECT_EQ(left.status, 1);
    EXPECT_EQ(left.out, line + "\n");
    const std::string head = "zrvtool: sign: line 1: " + line + ": not signed: " + c.reason;
    const std::string tail = "zrvtool: sign: record 1, process " + t.pid() + ": 0 of 1 module lines signed" + kErrorLineEnd;
    EXPECT_EQ(left.err.substr(0, head.size()), head) << left.err;
    EXPECT_TRUE(left.err.ends_with(std::string(kErrorLineEnd) + tail)) << left.err;
    if (c.whole) {
        EXPECT_EQ(left.err, head + kErrorLineEnd + tail);
    }
    EXPECT_EQ(fileBytes(dir.path() / "ZRV32.dll"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SignLeaves,
    testing::Values(LeftCase{"no_code_refers", unreferencedLine, "no code refers to that address", true},
                    LeftCase{"does_not_read_now", [](const Target &t) { return t.values.at("broken").line; },
                             "it does not read now: ", false}),
    [](const testing::TestParamInfo<LeftCase> &info) { return std::string(info.param.label); });

// A page the target never answers for: the read of it is given up, the other
// lines are read and the check ends within its limit.
// Of the Linux targets only: userfaultfd is Linux's.
class CheckUnanswered : public testing::TestWithParam<const char *> {};

TEST_P(CheckUnanswered, APageThatNeverAnswersIsGivenUp)
{
    const TargetKind kind = kindOf(GetParam());
    if (kind.program.empty())
        GTEST_SKIP() << kind.skip;
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir), kind);
    ASSERT_EQ(t.values.count("broken"), 1u) << "the target did not start";
    if (!t.values.count("unanswered"))
        GTEST_SKIP() << t.values.at("unanswered-refused").line;
    const auto &v = t.values;
    {
        std::ofstream file(dir.path() / "ZRV32.dll", std::ios::binary);
        file << zrvtest::record("Hung", "", "", v.at("data").line + "\r\n" + v.at("unanswered").line + "\r\n" + v.at("bare").line);
    }
    const auto started = std::chrono::steady_clock::now();
    const zrvtest::Outcome r = zrvtest::runToolProcess(dir, {"check", "--record", "1", "--pid", t.pid()}, dir.file("out"),
                                                       dir.file("err"), 20);
    const auto took = std::chrono::steady_clock::now() - started;
    t.end();
    const std::string hundred = "100 (bytes 64000000, float 1.4e-43)";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, successText(1, v.at("data"), hundred) + "line 2: " + v.at("unanswered").line + ": the value at "
                         + v.at("unanswered").address + " (did not answer within 1 s)\n" + successText(3, v.at("bare"), hundred));
    EXPECT_LT(took, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(LinuxTargets, CheckUnanswered, testing::Values("linux_64_bit", "linux_32_bit"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// Processes that exist and have no memory, said to be what they are.
struct StateCase {
    const char *label;
    std::string (*state)(pid_t &pid); // makes or finds the process; empty, or why the case skips
    std::string words;                // after "process PID "
    friend std::ostream &operator<<(std::ostream &os, const StateCase &c) { return os << c.label; }
};

class CheckProcessState : public testing::TestWithParam<StateCase> {};

TEST_P(CheckProcessState, SaysWhatTheProcessIs)
{
    const StateCase &c = GetParam();
    pid_t pid = -1;
    if (const std::string skip = c.state(pid); !skip.empty())
        GTEST_SKIP() << skip;
    zrvtest::ScratchDir dir;
    {
        std::ofstream file(dir.path() / "ZRV32.dll", std::ios::binary);
        file << zrvtest::record("Any", "", "", "0x1000 x");
    }
    const zrvtest::Outcome r = runCheck(dir, {"--record", "1", "--pid", std::to_string(pid)});
    if (pid != 2)
        waitpid(pid, nullptr, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zrvtool: check: process " + std::to_string(pid) + " " + c.words + "\n");
}

std::string statOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    States, CheckProcessState,
    testing::Values(
        StateCase{"zombie",
                  [](pid_t &pid) {
                      pid = fork();
                      if (pid == 0)
                          _exit(0);
                      if (pid < 0)
                          return std::string("fork failed");
                      // Not reaped until the check ran.
                      for (int i = 0; i < 500 && statOf(pid).find(") Z ") == std::string::npos; ++i)
                          usleep(10000);
                      return std::string();
                  },
                  "has ended and waits for its parent"},
        StateCase{"kernel_thread",
                  [](pid_t &pid) {
                      pid = 2;
                      const std::string stat = statOf(2);
                      if (stat.rfind("2 (kthreadd) ", 0) != 0)
                          return "pid 2 is not the kernel's kthreadd here: " + stat;
                      return std::string();
                  },
                  "is a kernel thread and has no memory to read"}),
    [](const testing::TestParamInfo<StateCase> &info) { return std::string(info.param.label); });

// As after a package upgrade: the file the game runs from is gone from disk.
TEST(CheckProcessByName, FoundWhenItsExecutableIsDeleted)
{
    zrvtest::ScratchDir dir;
    const std::string name = uniqueName(dir);
    Target t(dir, name);
    writeRecords(dir, t);
    std::filesystem::remove(t.program);
    const zrvtest::Outcome r = runCheck(dir, {"--record", "1", "--process", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), successText(1, t.values.at("data"), "100 (bytes 64000000, float 1.4e-43)"));
}

TEST(CheckProcessByName, AnEmptyNameIsAUsageError)
{
    zrvtest::ScratchDir dir;
    {
        std::ofstream file(dir.path() / "ZRV32.dll", std::ios::binary);
        file << zrvtest::record("Any", "", "", "0x1000 x");
    }
    const zrvtest::Outcome r = runCheck(dir, {"--record", "1", "--process", ""});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--process needs the name of the game's executable"), std::string::npos) << r.err;
}

// Nothing checked is no success: a record without an address line.
TEST(CheckProcessByName, ARecordWithoutAnAddressLineFails)
{
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir));
    {
        std::ofstream file(dir.path() / "ZRV32.dll", std::ios::binary);
        file << zrvtest::record("Notes", "", "", "found by scanning\r\n1000 gold");
    }
    const zrvtest::Outcome r = runCheck(dir, {"--record", "1", "--pid", t.pid()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zrvtool: check: record 1 has no address line\n");
}

TEST(CheckProcessByName, ARefusedReadSaysWhichRuleAndWhatToDo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "reading as another user needs root to switch to one";
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir));
    writeRecords(dir, t);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const zrvtest::Outcome r = runCheck(dir, {"--record", "1", "--pid", t.pid()},
                           {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zrvtool: check: the system does not let this program read process " + t.pid()
                         + ": the game runs as another user (uid 0, this program as uid 65534), and reading another "
                           "user's process needs CAP_SYS_PTRACE. Run zrvtool as the game's user or with sudo, or give it "
                           "the capability (sudo setcap cap_sys_ptrace=ep " ZRVTOOL_EXE ")\n");
}
#endif

// check --image: the target's own file, read as an offset dumper reads a
// game's after an update, against the offsets the running target wrote of
// itself. A signature made for its value in the file leads there.
std::string offsetOf(const std::string &line)
{
    const std::size_t plus = line.find("\"+");
    return line.substr(plus + 2, line.find(' ', plus) - plus - 2);
}

std::vector<std::uint8_t> imageBytes(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class CheckImage : public testing::TestWithParam<const char *> {};

TEST_P(CheckImage, SaysWhereEachLineLeadsInTheFile)
{
    const TargetKind kind = kindOf(GetParam());
    if (kind.program.empty())
        GTEST_SKIP() << kind.skip;
    zrvtest::ScratchDir dir;
    const std::string name = uniqueName(dir);
    Target t(dir, name, kind);
    ASSERT_EQ(t.values.count("broken"), 1u) << "the target did not start";
    const std::string file = name + (kind.windows ? ".exe" : "");
    // Windows names go without case: the lines name the file in capitals.
    std::string module = file;
    if (kind.windows)
        std::transform(module.begin(), module.end(), module.begin(), [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
    const std::string quoted = '"' + module + '"';
    const std::string data = offsetOf(t.values.at("data").line);
    const std::string root = offsetOf(t.values.at("chain").line);
    const std::string inData = quoted + "+" + data + " data";
    const std::string chained = quoted + "+" + root + " -> 368 -> 130 chain";

    struct Case {
        std::string addresses;
        int status;
        std::string text;
        std::string json;
        std::string summary;
        std::string leadsTo = {}; // a signature's: text is the words before the pattern's offset
    };
    std::vector<Case> cases = {
        {inData + "\r\n" + chained + "\r\nnote", 0,
         "line 1: " + inData + ": " + quoted + "+" + data + " lies in the image's data\n"
             "line 2: " + chained + ": " + quoted + "+" + root
             + " lies in the image, in data its file leaves as zeros; the chain needs the running game\n",
         "[\n  {\"line\": 1, \"text\": \"\\" + quoted.substr(0, quoted.size() - 1) + "\\\"+" + data
             + " data\", \"pattern_at\": null, \"leads_to\": null, \"in_image\": true, \"error\": null},\n"
             "  {\"line\": 2, \"text\": \"\\" + quoted.substr(0, quoted.size() - 1) + "\\\"+" + root
             + " -> 368 -> 130 chain\", \"pattern_at\": null, \"leads_to\": null, \"in_image\": true, \"error\": null}\n]\n",
         "2 of 2 address lines resolved; 1 line without an address left out"},
        {quoted + "+7FFFFFF0 far\r\n\"other.dll\"+10 x\r\n0x1000 fixed", 1,
         "line 1: " + quoted + "+7FFFFFF0 far: " + quoted + "+7FFFFFF0 is outside the image\n"
             "line 2: \"other.dll\"+10 x: the line names \"other.dll\", not this file\n"
             "line 3: 0x1000 fixed: a fixed address, which needs the running game\n",
         "[\n  {\"line\": 1, \"text\": \"\\" + quoted.substr(0, quoted.size() - 1) + "\\\"+7FFFFFF0 far\", \"pattern_at\": null, "
             "\"leads_to\": null, \"in_image\": false, \"error\": null},\n"
             "  {\"line\": 2, \"text\": \"\\\"other.dll\\\"+10 x\", \"pattern_at\": null, \"leads_to\": null, \"in_image\": null, "
             "\"error\": \"the line names \\\"other.dll\\\", not this file\"},\n"
             "  {\"line\": 3, \"text\": \"0x1000 fixed\", \"pattern_at\": null, \"leads_to\": null, \"in_image\": null, "
             "\"error\": \"a fixed address, which needs the running game\"}\n]\n",
         "0 of 3 address lines resolved"},
    };
#ifdef ZRV_SIGNATURE_MAKER
    // The signature made from the file alone, for the offset the running target wrote.
    const std::vector<std::uint8_t> bytes = imageBytes(t.program);
    const auto read = zrv::readExecutableImage(bytes);
    ASSERT_TRUE(std::holds_alternative<zrv::ExecutableImage>(read)) << std::get<zrv::ImageRefusal>(read).reason;
    const auto &image = std::get<zrv::ExecutableImage>(read);
    std::vector<zrv::ImagePart> parts;
    for (const zrv::ImageSegment &s : image.segments)
        parts.push_back({s.offset, s.bytes, s.code});
    const std::uint64_t target = std::stoull(data, nullptr, 16);
    zrv::SignatureRequest request{module, parts, image.size, image.bits, image.preferredBase, target};
    request.maxText = 100 - std::string(" data").size();
    const auto made = zrv::makeSignature(request);
    if (const auto *m = std::get_if<zrv::MadeSignature>(&made); m && !m->throughPointer) {
        // Where the pattern begins is the maker's choice; where it leads is the value's offset.
        const std::string line = zrv::signatureText(m->signature) + " data";
        cases.push_back({line, 0, "line 1: " + line + ": pattern at " + quoted + "+", {}, "1 of 1 address line resolved"});
        cases.back().leadsTo = ", leads to " + quoted + "+" + data + "\n";
        cases.back().json = "\"leads_to\": \"\\" + quoted.substr(0, quoted.size() - 1) + "\\\"+" + data + "\"";
    } else {
        // 32-bit position-independent code reaches its data through a
        // register, which no signature leads from.
        EXPECT_TRUE(image.bits == 32) << "no signature was made for " << data << " in a " << image.bits << "-bit image";
    }
#endif
    const std::string imageFile = dir.file(file);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addresses);
        {
            std::ofstream records(dir.path() / "ZRV32.dll", std::ios::binary);
            ASSERT_LE(c.addresses.size(), 100u);
            records << zrvtest::record("Target", "", "", c.addresses);
        }
        const std::string summary = "zrvtool: check: record 1, image " + imageFile + ": " + c.summary + kErrorLineEnd;
        const zrvtest::Outcome text = runCheck(dir, {"--record", "1", "--image", imageFile});
        const zrvtest::Outcome json = runCheck(dir, {"--record", "1", "--image", imageFile, "--format", "json"});
        EXPECT_EQ(text.status, c.status) << text.err;
        EXPECT_EQ(json.status, c.status) << json.err;
        EXPECT_EQ(text.err, summary);
        if (!c.leadsTo.empty()) {
            EXPECT_EQ(text.out.substr(0, c.text.size()), c.text);
            EXPECT_TRUE(text.out.ends_with(c.leadsTo)) << text.out;
            EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
            EXPECT_NE(json.out.find("\"pattern_at\": \"\\" + quoted.substr(0, quoted.size() - 1) + "\\\"+"), std::string::npos)
                << json.out;
        } else {
            EXPECT_EQ(text.out, c.text);
            EXPECT_EQ(json.out, c.json);
        }
    }
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Targets, CheckImage, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
#else
INSTANTIATE_TEST_SUITE_P(Targets, CheckImage, testing::Values("linux_64_bit", "linux_32_bit", "windows_under_wine"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
#endif

// What is no module's file is refused with the reason, before any line is
// looked at; --image goes without the running game's options.
TEST(CheckImageFile, RefusesWhatIsNoImage)
{
    zrvtest::ScratchDir dir;
    {
        std::ofstream records(dir.path() / "ZRV32.dll", std::ios::binary);
        records << zrvtest::record("Target", "", "", "\"zrvtarget\"+4010 data");
        const std::vector<std::uint8_t> target = imageBytes(zrvtest::pathOf(ZRV_CHECK_TARGET));
        std::ofstream(dir.path() / "truncated", std::ios::binary).write(reinterpret_cast<const char *>(target.data()), 100);
        std::ofstream(dir.path() / "text.exe", std::ios::binary) << "a note, not a program\n";
    }
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case {
        const char *file;
        std::vector<std::string> more;
        int status;
        std::string error;
    };
    std::vector<Case> cases = {
#ifdef _WIN32
        {"truncated", {}, 1, ": not an executable (no PE header after the MZ header)"},
#else
        {"truncated", {}, 1, ": the ELF program headers lie past the end of the file"},
#endif
        {"text.exe", {}, 1, ": not an executable (no MZ or ELF header)"},
        {"folder", {}, 1, " is a directory, and a module's file is a regular file of at most 1 GiB"},
        {"missing", {}, 1, ": no such file"},
        {"truncated", {"--pid", "1"}, 2, "zrvtool: check: --image checks a file instead of the running game"},
        {"truncated", {"--process", "game"}, 2, "zrvtool: check: --image checks a file instead of the running game"},
        {"truncated", {"--pointer", "4"}, 2, "zrvtool: check: --pointer goes with the running game, not with --image"},
    };
#ifndef _WIN32
    // Sparse: no block of it is on the disk, and none is read.
    std::filesystem::resize_file((std::ofstream(dir.path() / "huge"), dir.path() / "huge"), std::uintmax_t(2) << 30);
    cases.push_back({"huge", {}, 1, " is a file of 2147483648 bytes, and a module's file is a regular file of at most 1 GiB"});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"--record", "1", "--image", dir.file(c.file)};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const zrvtest::Outcome run = runCheck(dir, args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        const std::string expected = c.status == 2 ? c.error : "zrvtool: check: " + dir.file(c.file) + c.error + kErrorLineEnd;
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
    }
}

#endif

} // namespace
