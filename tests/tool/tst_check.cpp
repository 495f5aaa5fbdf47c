// zrvtool check: resolving a record's address lines and following their
// chains, over a fake process memory (pointer widths, refusals, pages that
// are not mapped) and, on Linux, in a real running program read by the real
// executable.
#include "check.h"

#include "processmemory.h"

#include "recordbytes.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#ifdef ZRV_CHECK_TARGET
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#endif

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zrv::ReadOutcome;

class FakeMemory : public zrv::ProcessMemory {
public:
    unsigned width = 8;
    bool refuse = false;
    std::map<std::string, zrv::LoadedModule, std::less<>> modules;
    std::map<std::uint64_t, std::vector<unsigned char>> regions; // by start
    std::vector<std::size_t> readSizes;

    void put(std::uint64_t address, std::uint64_t value, unsigned size)
    {
        auto region = std::prev(regions.upper_bound(address));
        for (unsigned i = 0; i < size; ++i)
            region->second.at(address - region->first + i) = static_cast<unsigned char>(value >> (8 * i));
    }

    unsigned pointerSize() const override { return width; }

    std::optional<zrv::LoadedModule> module(std::string_view name) const override
    {
        const auto found = modules.find(name);
        return found == modules.end() ? std::nullopt : std::optional(found->second);
    }

    ReadOutcome read(std::uint64_t address, std::span<std::byte> bytes) override
    {
        readSizes.push_back(bytes.size());
        if (refuse)
            return ReadOutcome::Refused;
        auto region = regions.upper_bound(address);
        if (region == regions.begin())
            return ReadOutcome::NotMapped;
        --region;
        const std::uint64_t at = address - region->first;
        if (at > region->second.size() || region->second.size() - at < bytes.size())
            return ReadOutcome::NotMapped;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(region->second[at + i]);
        return ReadOutcome::Read;
    }

    std::string refusal() const override { return "the fake's own rule refuses it"; }
};

// 0x10000: pointers; 0x20000: values, 0x100 bytes and then nothing.
FakeMemory world()
{
    FakeMemory memory;
    memory.regions[0x10000].resize(0x100);
    memory.regions[0x20000].resize(0x100);
    memory.put(0x10010, 0x20000, 4);      // a 4-byte pointer ...
    memory.put(0x10014, 0xDEADBEEF, 4);   // ... and what an 8-byte read takes with it
    memory.put(0x10020, 0xFFFFFFF0, 4);   // a 4-byte pointer that wraps with its offset
    memory.put(0x10030, 0x20040, 8);      // an 8-byte pointer past its value
    memory.put(0x10040, 0x10040, 8);      // a pointer to itself
    memory.put(0x20010, 100, 4);
    memory.put(0x20020, 0x40200000, 4);   // 2.5f
    memory.put(0x20030, 0x7FC00000, 4);   // a NaN
    memory.modules["game.exe"] = {0x10000, 4u}; // a 32-bit image seen in a 64-bit process
    memory.modules["game"] = {0x10000, std::nullopt};
    return memory;
}

struct FakeCase {
    const char *label;
    std::string addresses;
    unsigned width;
    std::optional<unsigned> pointer;
    std::string text; // expected, after the "line N: " of the first line
    friend std::ostream &operator<<(std::ostream &os, const FakeCase &c) { return os << c.label; }
};

constexpr const char *k100 = " = 100 (bytes 64000000, float 1.4e-43)";
const std::string kSymbolic = "a symbolic address, which only the memory editor that defined it can resolve";

// A chain round a pointer to itself, whose last step leads to the 100.
std::string chainOf(std::size_t steps)
{
    std::string line = "0x10040";
    for (std::size_t i = 1; i < steps; ++i)
        line += " -> 0";
    return line + " -> FFD0 long";
}

class CheckFake : public testing::TestWithParam<FakeCase> {};

TEST_P(CheckFake, ResolvesFollowsAndReports)
{
    const FakeCase &c = GetParam();
    FakeMemory memory = world();
    memory.width = c.width;
    const auto report = zrv::tool::checkAddresses(c.addresses, memory, 4242, {c.pointer});
    std::ostringstream text;
    zrv::tool::writeCheckText(report, text);
    EXPECT_EQ(text.str(), "line 1: " + c.text + "\n");
    for (std::size_t size : memory.readSizes)
        EXPECT_LE(size, 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CheckFake,
    testing::Values(
        FakeCase{"bare", "0x20010 hp", 8, {}, std::string("0x20010 hp: 0x20010") + k100},
        FakeCase{"bare_hex_without_0x", "20010 hp", 8, {}, std::string("20010 hp: 0x20010") + k100},
        FakeCase{"pointer_of_a_32_bit_process", "0x10010 -> 10 hp", 4, {}, std::string("0x10010 -> 10 hp: 0x20010") + k100},
        FakeCase{"same_pointer_read_as_64_bits", "0x10010 -> 10 hp", 8, {},
                 "0x10010 -> 10 hp: the value at 0xDEADBEEF00020010 (not mapped)"},
        FakeCase{"pointer_option_over_the_process", "0x10010 -> 10 hp", 8, 4u, std::string("0x10010 -> 10 hp: 0x20010") + k100},
        FakeCase{"module_width_over_the_process", "\"game.exe\"+10 -> 10 hp", 8, {},
                 std::string("\"game.exe\"+10 -> 10 hp: 0x20010") + k100},
        FakeCase{"pointer_option_over_the_module", "game.exe+10 -> 10 hp", 8, 8u,
                 "game.exe+10 -> 10 hp: the value at 0xDEADBEEF00020010 (not mapped)"},
        FakeCase{"module_without_a_width_takes_the_process", "\"game\"+0x10 -> 10 hp", 4, {},
                 std::string("\"game\"+0x10 -> 10 hp: 0x20010") + k100},
        FakeCase{"32_bit_sum_wraps", "0x10020 -> 20030 f", 4, {},
                 "0x10020 -> 20030 f: 0x20020 = 1075838976 (bytes 00002040, float 2.5)"},
        FakeCase{"negative_offset", "0x10030 -> -30 hp", 8, {}, std::string("0x10030 -> -30 hp: 0x20010") + k100},
        FakeCase{"not_a_finite_float", "0x20030 nan", 8, {}, "0x20030 nan: 0x20030 = 2143289344 (bytes 0000c07f, not a finite float)"},
        FakeCase{"unmapped_step", "0x10030 -> -30 -> 0 -> 8 deep", 8, {},
                 "0x10030 -> -30 -> 0 -> 8 deep: step 3 reads 0x64 (not mapped)"},
        FakeCase{"unmapped_page", "0x30000 -> 0 x", 8, {}, "0x30000 -> 0 x: step 1 reads 0x30000 (not mapped)"},
        FakeCase{"value_past_the_end_of_its_page", "0x200FE x", 8, {}, "0x200FE x: the value at 0x200FE (not mapped)"},
        FakeCase{"module_not_loaded", "\"other.dll\"+10 x", 8, {}, "module \"other.dll\" is not loaded in process 4242"},
        FakeCase{"module_name_escaped", "\"a\x01.dll\"+10 x", 8, {}, "module \"a\\x01.dll\" is not loaded in process 4242"},
        FakeCase{"expression", "[game.exe+10]+8 x", 8, {}, "[game.exe+10]+8 x: " + kSymbolic},
        FakeCase{"braces", "{player} x", 8, {}, "{player} x: " + kSymbolic},
        FakeCase{"braces_around_hex", "{20010} x", 8, {}, "{20010} x: " + kSymbolic},
        FakeCase{"module_and_a_symbol", "\"game.exe\"+Player.Pos x", 8, {}, "\"game.exe\"+Player.Pos x: " + kSymbolic},
        FakeCase{"longest_chain", chainOf(32), 8, {}, chainOf(32) + ": 0x20010" + k100},
        FakeCase{"chain_too_long", chainOf(33), 8, {}, chainOf(33) + ": a chain of 33 steps, more than the 32 that are followed"},
        FakeCase{"description_escaped", "0x20010 h\x01p\\", 8, {}, std::string("0x20010 h\\x01p\\\\: 0x20010") + k100}),
    [](const testing::TestParamInfo<FakeCase> &info) { return std::string(info.param.label); });

TEST(CheckFake, OtherLinesAreLeftOutAndCounted)
{
    FakeMemory memory = world();
    const auto report = zrv::tool::checkAddresses("found with the editor\r\n0x20010 hp\r\n\r\n1000 gold", memory, 1);
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].line, 2u);
    EXPECT_EQ(report.leftOut, 3u);
    EXPECT_EQ(zrv::tool::checkSummary(report), "1 of 1 address line read; 3 lines without an address left out");
}

TEST(CheckFake, RefusedReadsSayWhy)
{
    FakeMemory memory = world();
    memory.refuse = true;
    const auto report = zrv::tool::checkAddresses("0x20010 hp\r\n0x10030 -> 0 x", memory, 1);
    std::ostringstream text;
    zrv::tool::writeCheckText(report, text);
    EXPECT_EQ(text.str(), "line 1: 0x20010 hp: the value at 0x20010 (reading refused)\n"
                          "line 2: 0x10030 -> 0 x: step 1 reads 0x10030 (reading refused)\n");
    EXPECT_TRUE(report.refused);
    EXPECT_EQ(zrv::tool::checkSummary(report), "0 of 2 address lines read; the fake's own rule refuses it");
}

TEST(CheckFake, NothingIsReadPastTheTimeLimit)
{
    FakeMemory memory = world();
    const auto report = zrv::tool::checkAddresses("0x20010 hp", memory, 1, {std::nullopt, std::chrono::seconds(0)});
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].error, "not checked: the check took longer than its 0 seconds");
    EXPECT_TRUE(memory.readSizes.empty());
}

TEST(CheckFake, JsonHasNullWhereThereIsNone)
{
    FakeMemory memory = world();
    const auto report = zrv::tool::checkAddresses("0x20010 h\"p\r\nnote\r\n0x20030 nan\r\n0x30000 -> 0 x", memory, 1);
    std::ostringstream json;
    zrv::tool::writeCheckJson(report, json);
    EXPECT_EQ(json.str(),
              "[\n"
              "  {\"line\": 1, \"text\": \"0x20010 h\\\"p\", \"address\": \"0x20010\", \"bytes\": \"64000000\", \"int32\": 100, "
              "\"float\": 1.4e-43, \"error\": null},\n"
              "  {\"line\": 3, \"text\": \"0x20030 nan\", \"address\": \"0x20030\", \"bytes\": \"0000c07f\", \"int32\": 2143289344, "
              "\"float\": null, \"error\": null},\n"
              "  {\"line\": 4, \"text\": \"0x30000 -> 0 x\", \"address\": null, \"bytes\": null, \"int32\": null, "
              "\"float\": null, \"error\": \"step 1 reads 0x30000 (not mapped)\"}\n"
              "]\n");
    std::ostringstream none;
    zrv::tool::writeCheckJson(zrv::tool::checkAddresses("no address here", memory, 1), none);
    EXPECT_EQ(none.str(), "[]\n");
}

#ifdef ZRV_CHECK_TARGET

// The target program, running until it is destroyed, and what it wrote of
// its values: for each kind, the address of the value and its notebook line.
class Target {
public:
    struct Value {
        std::string address; // hex, as the tool writes it
        std::string line;
    };

    // Runs a copy of the target named name in dir, so that no other test's
    // copy has its name.
    Target(const zrvtest::ScratchDir &dir, const std::string &name)
    {
        const std::filesystem::path program = dir.path() / name;
        if (!std::filesystem::exists(program))
            std::filesystem::copy_file(ZRV_CHECK_TARGET, program);
        const std::string path = program.string();
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
            _exit(121);
        }
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        FILE *lines = fdopen(out[0], "r");
        char buffer[512];
        while (lines && std::fgets(buffer, sizeof buffer, lines)) {
            std::string line(buffer);
            line.pop_back();
            if (line == "ready")
                break;
            const std::size_t first = line.find(' ');
            const std::size_t second = line.find(' ', first + 1);
            values[line.substr(0, first)] = {"0x" + line.substr(first + 1, second - first - 1), line.substr(second + 1)};
        }
        if (lines)
            std::fclose(lines);
    }
    ~Target()
    {
        close(m_input);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    std::string pid() const { return std::to_string(m_pid); }

    std::map<std::string, Value> values;

private:
    pid_t m_pid = -1;
    int m_input = -1;
};

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// A name of the target's copy that no other test takes.
std::string uniqueName(const zrvtest::ScratchDir &dir)
{
    return "zt" + dir.path().filename().string().substr(4, 8);
}

std::string fileText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real zrvtool in dir, after the words of before (setpriv and its options).
Ran runCheck(const zrvtest::ScratchDir &dir, std::vector<std::string> args, std::vector<std::string> before = {})
{
    args.insert(args.begin(), {ZRVTOOL_EXE, "check"});
    args.insert(args.begin(), before.begin(), before.end());
    const auto out = dir.path() / "out";
    const auto err = dir.path() / "err";
    const pid_t child = fork();
    if (child == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || chdir(dir.path().c_str()) != 0)
            _exit(122);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(121);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return {-1, "", "did not run"};
    return {WEXITSTATUS(status), fileText(out), fileText(err)};
}

// The target's lines in three records, with a broken chain, a module that is
// not loaded, symbolic addresses and a line that is no address.
void writeRecords(const zrvtest::ScratchDir &dir, const Target &t)
{
    const std::string addresses[] = {
        t.values.at("data").line + "\r\n" + t.values.at("chain").line + "\r\n" + t.values.at("library").line,
        t.values.at("bare").line + "\r\n" + t.values.at("broken").line + "\r\nabsent.dll+10 gone",
        "[base]+8 sym\r\n{player} hp\r\nfound by scanning",
    };
    std::ofstream file(dir.path() / "ZRV32.dll", std::ios::binary);
    for (const std::string &a : addresses) {
        ASSERT_LE(a.size(), 100u) << a;
        file << zrvtest::record("Target " + std::to_string(&a - addresses + 1), "", "", a);
    }
}

std::string successText(std::size_t line, const Target::Value &v, const std::string &value)
{
    return "line " + std::to_string(line) + ": " + v.line + ": " + v.address + " = " + value + "\n";
}

std::string successJson(std::size_t line, const Target::Value &v, const std::string &rest)
{
    std::string text = v.line;
    for (std::size_t at = 0; (at = text.find('"', at)) != std::string::npos; at += 2)
        text.insert(at, "\\");
    return "  {\"line\": " + std::to_string(line) + ", \"text\": \"" + text + "\", \"address\": \"" + v.address + "\", " + rest + ", \"error\": null}";
}

std::string failureJson(std::size_t line, const std::string &text, const std::string &error)
{
    return "  {\"line\": " + std::to_string(line) + ", \"text\": \"" + text
           + "\", \"address\": null, \"bytes\": null, \"int32\": null, \"float\": null, \"error\": \"" + error + "\"}";
}

TEST(CheckProcess, EveryValueAddressAndError)
{
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir));
    ASSERT_EQ(t.values.size(), 5u);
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
         "3 of 3 address lines read\n"},
        {"2", 1,
         successText(1, v.at("bare"), hundred) + "line 2: " + v.at("broken").line + ": " + broken + "\nline 3: " + absent + "\n",
         "[\n" + successJson(1, v.at("bare"), "\"bytes\": \"64000000\", \"int32\": 100, \"float\": 1.4e-43") + ",\n"
             + failureJson(2, [&] { std::string l = v.at("broken").line; l.insert(l.find('"', 1), "\\"); return "\\" + l; }(), broken)
             + ",\n" + failureJson(3, "absent.dll+10 gone", "module \\\"absent.dll\\\" is not loaded in process " + t.pid()) + "\n]\n",
         "1 of 3 address lines read\n"},
        {"3", 1, "line 1: [base]+8 sym: " + symbolic + "\nline 2: {player} hp: " + symbolic + "\n",
         "[\n" + failureJson(1, "[base]+8 sym", symbolic) + ",\n" + failureJson(2, "{player} hp", symbolic) + "\n]\n",
         "0 of 2 address lines read; 1 line without an address left out\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("record ") + c.record);
        const std::string summary = "zrvtool: check: record " + std::string(c.record) + ", process " + t.pid() + ": " + c.summary;
        const Ran text = runCheck(dir, {"--record", c.record, "--pid", t.pid()});
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.out, c.text);
        EXPECT_EQ(text.err, summary);
        const Ran json = runCheck(dir, {"--record", c.record, "--pid", t.pid(), "--format", "json"});
        EXPECT_EQ(json.status, c.status);
        EXPECT_EQ(json.out, c.json);
        EXPECT_EQ(json.err, summary);
    }
}

TEST(CheckProcess, FoundByItsExecutablesName)
{
    zrvtest::ScratchDir dir;
    const std::string name = uniqueName(dir);
    std::optional<Target> first;
    first.emplace(dir, name);
    writeRecords(dir, *first);
    const Ran one = runCheck(dir, {"--name", "target 1", "--process", name});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.substr(0, one.out.find('\n') + 1), successText(1, first->values.at("data"), "100 (bytes 64000000, float 1.4e-43)"));

    std::optional<Target> second;
    second.emplace(dir, name);
    const Ran two = runCheck(dir, {"--record", "1", "--process", name});
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.out, "");
    EXPECT_NE(two.err.find("2 processes are named \"" + name + "\"; choose one with --pid: " + first->pid() + " ("), std::string::npos)
        << two.err;
    EXPECT_NE(two.err.find(", " + second->pid() + " ("), std::string::npos) << two.err;

    first.reset();
    second.reset();
    const Ran none = runCheck(dir, {"--record", "1", "--process", name});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "zrvtool: check: no process is named \"" + name + "\"\n");
}

TEST(CheckProcess, ARefusedReadSaysWhichRuleAndWhatToDo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "reading as another user needs root to switch to one";
    zrvtest::ScratchDir dir;
    Target t(dir, uniqueName(dir));
    writeRecords(dir, t);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const Ran r = runCheck(dir, {"--record", "1", "--pid", t.pid()},
                           {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zrvtool: check: the system does not let this program read process " + t.pid()
                         + ": the game runs as another user (uid 0, this program as uid 65534), and reading another "
                           "user's process needs CAP_SYS_PTRACE. Run zrvtool as the game's user or with sudo, or give it "
                           "the capability (sudo setcap cap_sys_ptrace=ep " ZRVTOOL_EXE ")\n");
}

#endif

} // namespace
