// zrvtool check: resolving a record's address lines and following their
// chains, over a fake process memory (pointer widths, refusals, pages that
// are not mapped) and, on Linux, in a real running program read by the real
// executable.
#include "check.h"

#include "processmemory.h"

#include <gtest/gtest.h>

#include <map>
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

} // namespace
