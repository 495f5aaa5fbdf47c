// The check engine over a made-up game memory: resolving address lines,
// following their chains at each pointer width, the words of every kind of
// failure, and reads that never answer, which are given up at their
// deadline while the other lines, and later checks, are still answered;
// checks started and polled for, lines prepared once, an ended game; and
// signature lines, their patterns looked for in a module image as it is read.
#include "addresscheck.h"
#include "checkedgame.h"

#include "fakegamememory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using zrvtest::FakeMemory;
using zrvtest::kHung;
using zrvtest::world;

// Reads of the fake are waited for this long: the blocked ones, and a
// careless wait on them, show as a row that takes it.
constexpr std::chrono::milliseconds kReadLimit{300};

// The fake as a game opened for checks, each read ending by kReadLimit.
zrv::CheckedGame opened(const std::shared_ptr<FakeMemory> &memory, std::uint32_t pid = 4242)
{
    return zrv::CheckedGame(memory, pid, kReadLimit);
}

// The report as the tool's text form gives it.
std::string textOf(const zrv::CheckReport &report)
{
    std::string text;
    for (const zrv::LineCheck &line : report.lines)
        text += zrv::lineText(line) + "\n";
    return text;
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
const std::string kNoLine = "not an address line: an arrow is followed by something other than an offset of at most 16 hex digits";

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
    const auto fake = world();
    fake->width = c.width;
    auto game = opened(fake);
    const auto started = std::chrono::steady_clock::now();
    const auto report = game.check(c.addresses, {c.pointer});
    const auto took = std::chrono::steady_clock::now() - started;
    fake->release();
    EXPECT_EQ(textOf(report), "line 1: " + c.text + "\n");
    EXPECT_LT(took, 3 * kReadLimit);
    const std::lock_guard lock(fake->mutex);
    for (std::size_t size : fake->readSizes)
        EXPECT_LE(size, 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CheckFake,
    testing::Values(
        FakeCase{"bare", "0x20010 hp", 8, {}, std::string("0x20010 hp: 0x20010") + k100},
        FakeCase{"bare_hex_without_0x", "20010 hp", 8, {}, std::string("20010 hp: 0x20010") + k100},
        FakeCase{"pointer_of_a_32_bit_process", "0x10010 -> 10 hp", 4, {}, std::string("0x10010 -> 10 hp: 0x20010") + k100},
        FakeCase{"same_pointer_read_as_64_bits", "0x10010 -> 10 hp", 8, {},
                 "0x10010 -> 10 hp: the value at 0xdeadbeef00020010 (not mapped)"},
        FakeCase{"pointer_option_over_the_process", "0x10010 -> 10 hp", 8, 4u, std::string("0x10010 -> 10 hp: 0x20010") + k100},
        FakeCase{"module_width_over_the_process", "\"game.exe\"+10 -> 10 hp", 8, {},
                 std::string("\"game.exe\"+10 -> 10 hp: 0x20010") + k100},
        FakeCase{"pointer_option_over_the_module", "game.exe+10 -> 10 hp", 8, 8u,
                 "game.exe+10 -> 10 hp: the value at 0xdeadbeef00020010 (not mapped)"},
        // The width is of the pointers read; the module stays where it is.
        FakeCase{"pointer_option_keeps_a_base_above_4_gib", "\"high\"+10 -> 10 hp", 8, 4u,
                 std::string("\"high\"+10 -> 10 hp: 0x20010") + k100},
        FakeCase{"module_without_a_width_takes_the_process", "\"game\"+0x10 -> 10 hp", 4, {},
                 std::string("\"game\"+0x10 -> 10 hp: 0x20010") + k100},
        FakeCase{"32_bit_sum_wraps", "0x10020 -> 20030 f", 4, {},
                 "0x10020 -> 20030 f: 0x20020 = 1075838976 (bytes 00002040, float 2.5)"},
        FakeCase{"negative_offset", "0x10030 -> -30 hp", 8, {}, std::string("0x10030 -> -30 hp: 0x20010") + k100},
        FakeCase{"not_a_finite_float", "0x20030 nan", 8, {}, "0x20030 nan: 0x20030 = 2143289344 (bytes 0000c07f, not a finite float)"},
        FakeCase{"unmapped_step", "0x10030 -> -30 -> 0 -> 8 deep", 8, {},
                 "0x10030 -> -30 -> 0 -> 8 deep: step 3 reads 0x64 (not mapped)"},
        FakeCase{"unmapped_page", "0x30000 -> 0 x", 8, {}, "0x30000 -> 0 x: step 1 reads 0x30000 (not mapped)"},
        FakeCase{"value_past_the_end_of_its_page", "0x200FE x", 8, {}, "0x200FE x: the value at 0x200fe (not mapped)"},
        FakeCase{"step_that_never_answers", "0x10050 -> 8 -> 0 x", 8, {},
                 "0x10050 -> 8 -> 0 x: step 2 reads 0x70008 (did not answer within 300 ms)"},
        FakeCase{"value_that_never_answers", "0x70010 x", 8, {}, "0x70010 x: the value at 0x70010 (did not answer within 300 ms)"},
        FakeCase{"module_that_never_answers", "\"hung.dll\"+10 x", 8, {},
                 "\"hung.dll\"+10 x: module \"hung.dll\" was looked up in the game, which did not answer within 300 ms"},
        FakeCase{"module_not_loaded", "\"other.dll\"+10 x", 8, {},
                 "\"other.dll\"+10 x: module \"other.dll\" is not loaded in process 4242"},
        FakeCase{"module_name_escaped", "\"a\x01.dll\"+10 x", 8, {},
                 "\"a\\x01.dll\"+10 x: module \"a\\x01.dll\" is not loaded in process 4242"},
        FakeCase{"module_offset_past_64_bits", "\"game\"+10000000000000000 x", 8, {},
                 "\"game\"+10000000000000000 x: the offset 10000000000000000 into module \"game\" is too large for an "
                 "address of 64 bits"},
        FakeCase{"step_past_64_bits", "0x10040 -> 10000000000000000 x", 8, {}, "0x10040 -> 10000000000000000 x: " + kNoLine},
        FakeCase{"step_that_is_a_word", "0x10040 -> 0 -> zz9 x", 8, {}, "0x10040 -> 0 -> zz9 x: " + kNoLine},
        FakeCase{"expression", "[game.exe+10]+8 x", 8, {}, "[game.exe+10]+8 x: " + kSymbolic},
        FakeCase{"braces", "{player} x", 8, {}, "{player} x: " + kSymbolic},
        FakeCase{"braces_around_hex", "{20010} x", 8, {}, "{20010} x: " + kSymbolic},
        FakeCase{"module_and_a_symbol", "\"game.exe\"+Player.Pos x", 8, {}, "\"game.exe\"+Player.Pos x: " + kSymbolic},
        FakeCase{"longest_chain", chainOf(32), 8, {}, chainOf(32) + ": 0x20010" + k100},
        FakeCase{"chain_too_long", chainOf(33), 8, {}, chainOf(33) + ": a chain of 33 steps, more than the 32 that are followed"},
        FakeCase{"description_escaped", "0x20010 h\x01p\\", 8, {}, std::string("0x20010 h\\x01p\\\\: 0x20010") + k100}),
    [](const testing::TestParamInfo<FakeCase> &info) { return std::string(info.param.label); });

TEST(CheckFake, RefusedReadsSayWhy)
{
    const auto fake = world();
    fake->refuse = true;
    auto game = opened(fake);
    const auto report = game.check("0x20010 hp\r\n0x10030 -> 0 x");
    EXPECT_EQ(textOf(report), "line 1: 0x20010 hp: the value at 0x20010 (reading refused)\n"
                          "line 2: 0x10030 -> 0 x: step 1 reads 0x10030 (reading refused)\n");
    EXPECT_TRUE(report.refused);
    EXPECT_EQ(report.refusal, "the fake's own rule refuses it");
}

TEST(CheckFake, NothingIsReadPastTheTimeLimit)
{
    const auto fake = world();
    auto game = opened(fake);
    const auto report = game.check("0x20010 hp", {std::nullopt, std::chrono::seconds(0)});
    ASSERT_EQ(report.lines.size(), 1u);
    ASSERT_TRUE(report.lines[0].error);
    EXPECT_EQ(report.lines[0].error->kind, zrv::CheckError::Kind::TimeLimit);
    EXPECT_EQ(zrv::describe(*report.lines[0].error), "not checked: the check took longer than its 0 seconds");
    const std::lock_guard lock(fake->mutex);
    EXPECT_TRUE(fake->readSizes.empty());
}

// A read that never answers leaves its worker in it: the lines after it, and
// the next check of the same game, are read by a new worker, each line in
// its time; the workers left end once their reads do.
TEST(CheckFake, AfterAReadThatNeverAnswersTheRestIsStillRead)
{
    const auto fake = world();
    auto game = opened(fake);
    auto started = std::chrono::steady_clock::now();
    const auto first = game.check("0x20010 hp\r\n0x70010 x\r\n0x10050 -> 8 -> 0 y\r\n0x10030 -> -30 hp");
    const auto tookFirst = std::chrono::steady_clock::now() - started;
    started = std::chrono::steady_clock::now();
    const auto second = game.check("0x20020 f\r\n0x20010 hp");
    const auto tookSecond = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(zrv::CheckedGame::workersLeftRunning());
    fake->release();
    EXPECT_EQ(textOf(first), std::string("line 1: 0x20010 hp: 0x20010") + k100 + "\n"
                             "line 2: 0x70010 x: the value at 0x70010 (did not answer within 300 ms)\n"
                             "line 3: 0x10050 -> 8 -> 0 y: step 2 reads 0x70008 (did not answer within 300 ms)\n"
                             "line 4: 0x10030 -> -30 hp: 0x20010" + k100 + "\n");
    EXPECT_GE(tookFirst, 2 * kReadLimit);
    EXPECT_LT(tookFirst, 4 * kReadLimit);
    EXPECT_EQ(textOf(second), "line 1: 0x20020 f: 0x20020 = 1075838976 (bytes 00002040, float 2.5)\n"
                              "line 2: 0x20010 hp: 0x20010" + std::string(k100) + "\n");
    EXPECT_LT(tookSecond, kReadLimit);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (zrv::CheckedGame::workersLeftRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(zrv::CheckedGame::workersLeftRunning());
}

// Lines parsed once and checked again and again, as the window checks
// them, say what a check of their text says, each time.
class PreparedFake : public testing::TestWithParam<const char *> {};

TEST_P(PreparedFake, CheckedTwiceSaysWhatTheTextSays)
{
    const auto fake = world();
    auto game = opened(fake);
    const zrv::CheckReport once = game.check(GetParam());
    const zrv::PreparedCheck prepared = zrv::CheckedGame::prepare(GetParam());
    for (int i = 0; i < 2; ++i) {
        const zrv::CheckReport again = game.check(prepared);
        EXPECT_EQ(textOf(again), textOf(once));
        EXPECT_EQ(again.lines, once.lines);
        EXPECT_EQ(again.leftOut, once.leftOut);
        EXPECT_EQ(again.refused, once.refused);
    }
    EXPECT_FALSE(once.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, PreparedFake,
                         testing::Values("0x20010 hp\r\nkeep the key\r\n0x10030 -> -30 hp",
                                         "game.exe+10 -> 10 hp\r\n\"other.dll\"+10 x\r\n0x30000 -> 0 x",
                                         "0x10040 -> 10000000000000000 x\r\n{player} x\r\n0x200FE x"));

// What start's caller sees of one check: every call it is ended for, and
// on which thread.
struct EndedCalls {
    std::mutex mutex;
    std::condition_variable called;
    int count = 0;
    std::thread::id on;

    zrv::CheckedGame::Ended call()
    {
        return [this] {
            const std::lock_guard lock(mutex);
            ++count;
            on = std::this_thread::get_id();
            called.notify_all();
        };
    }
    bool waitFor(int calls, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return called.wait_for(lock, limit, [&] { return count >= calls; });
    }
};

// A check that answers ends once, on the worker: poll has its report then,
// and has none before (nor after it was taken).
TEST(StartedCheck, EndsOnceOnTheWorkerAndPollTakesItsReport)
{
    const auto fake = world();
    auto game = opened(fake);
    const std::string addresses = "0x20010 hp\r\n0x10030 -> -30 hp";
    const std::string expected = textOf(game.check(addresses));
    EndedCalls ended;
    game.start(zrv::CheckedGame::prepare(addresses), {}, ended.call());
    ASSERT_TRUE(ended.waitFor(1, 3 * kReadLimit));
    const std::optional<zrv::CheckReport> report = game.poll();
    ASSERT_TRUE(report);
    EXPECT_EQ(textOf(*report), expected);
    EXPECT_FALSE(game.poll());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::lock_guard lock(ended.mutex);
    EXPECT_EQ(ended.count, 1);
    EXPECT_NE(ended.on, std::this_thread::get_id());
}

// A read that never answers is given up by poll once its deadline passed,
// never before, and poll never waits: the lines after it are read by a new
// worker, whose end is the one call.
TEST(StartedCheck, PollGivesUpAReadAtItsDeadline)
{
    const auto fake = world();
    auto game = opened(fake);
    EndedCalls ended;
    const auto started = std::chrono::steady_clock::now();
    game.start(zrv::CheckedGame::prepare("0x20010 hp\r\n0x70010 x\r\n0x10030 -> -30 hp"), {}, ended.call());
    std::optional<zrv::CheckReport> report;
    int polls = 0;
    while (!report && std::chrono::steady_clock::now() < started + 10 * kReadLimit) {
        const auto before = std::chrono::steady_clock::now();
        report = game.poll();
        ++polls;
        EXPECT_LT(std::chrono::steady_clock::now() - before, kReadLimit / 10);
        if (!report) {
            EXPECT_GE(game.pollBy(), started + kReadLimit);
            std::this_thread::sleep_until(std::min(game.pollBy(), std::chrono::steady_clock::now() + kReadLimit / 10));
        }
    }
    const auto took = std::chrono::steady_clock::now() - started;
    fake->release();
    ASSERT_TRUE(report);
    EXPECT_EQ(textOf(*report), std::string("line 1: 0x20010 hp: 0x20010") + k100 + "\n"
                                   "line 2: 0x70010 x: the value at 0x70010 (did not answer within 300 ms)\n"
                                   "line 3: 0x10030 -> -30 hp: 0x20010" + k100 + "\n");
    EXPECT_GE(took, kReadLimit);
    EXPECT_LT(took, 3 * kReadLimit);
    EXPECT_GT(polls, 1);
    EXPECT_TRUE(ended.waitFor(1, kReadLimit));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::lock_guard lock(ended.mutex);
    EXPECT_EQ(ended.count, 1);
}

// A game let go with its check in a read that does not answer is not
// waited for: its worker is counted as left till the read ends.
TEST(StartedCheck, LetGoInAReadItIsNotWaitedFor)
{
    const auto fake = world();
    auto game = std::make_unique<zrv::CheckedGame>(fake, 4242, kReadLimit);
    game->start(zrv::CheckedGame::prepare("0x20010 hp\r\n0x70010 x"));
    std::this_thread::sleep_for(kReadLimit / 10);
    const auto started = std::chrono::steady_clock::now();
    game.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kReadLimit / 3);
    EXPECT_TRUE(zrv::CheckedGame::workersLeftRunning());
    fake->release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (zrv::CheckedGame::workersLeftRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(zrv::CheckedGame::workersLeftRunning());
}

// A game that ends is told by its reads, or, when none read a value, by the
// ended test, which is asked on the worker and only then.
struct EndedCase {
    const char *label;
    const char *addresses;
    bool ended;     // what the test answers
    bool asked;     // expected
    bool gone;      // expected
    friend std::ostream &operator<<(std::ostream &os, const EndedCase &c) { return os << c.label; }
};

class EndedGame : public testing::TestWithParam<EndedCase> {};

TEST_P(EndedGame, IsToldWhenNoLineReadsAValue)
{
    const EndedCase &c = GetParam();
    std::atomic<int> asked{0};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    zrv::CheckedGame game(world(), 4242, kReadLimit, [&] {
        ++asked;
        onCaller = onCaller || std::this_thread::get_id() == caller;
        return c.ended;
    });
    const zrv::CheckReport report = game.check(c.addresses);
    EXPECT_EQ(asked > 0, c.asked);
    EXPECT_FALSE(onCaller);
    EXPECT_EQ(report.gone, c.gone);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EndedGame,
    testing::Values(EndedCase{"value_read", "0x20010 hp\r\n\"other.dll\"+10 x", true, false, false},
                    EndedCase{"module_not_found_and_ended", "\"other.dll\"+10 x", true, true, true},
                    EndedCase{"module_not_found_but_running", "\"other.dll\"+10 x", false, true, false},
                    EndedCase{"no_address_line", "keep the key", true, true, true}),
    [](const testing::TestParamInfo<EndedCase> &info) { return std::string(info.param.label); });

} // namespace

namespace {

constexpr std::uint64_t kBig = 0x100000000;

// A module of four 1 MiB blocks, the third not mapped, with patterns across
// the line between the first two, after the hole, twice, and a module too
// large to scan.
std::shared_ptr<FakeMemory> imaged()
{
    auto memory = world();
    memory->regions[kBig].resize(0x200000);
    memory->regions[kBig + 0x300000].resize(0x100000);
    memory->modules["big.dll"] = {kBig, std::nullopt};
    memory->images["big.dll"] = {{kBig, 0x400000, true, false}};
    memory->modules["huge.dll"] = {0x200000000, std::nullopt};
    memory->images["huge.dll"] = {{0x200000000, 0x40000001, true, false}};
    memory->put(kBig + 0x10, 100, 4);
    memory->put(kBig + 0xFFFFC, 0xDF9B5713, 4);      // 13 57 9B DF, then the displacement ...
    memory->put(kBig + 0x100000, 0xFFF0000C, 4);     // ... in the next block, back to +10
    memory->put(kBig + 0x300010, 0x3C2D1E0F, 4);     // 0F 1E 2D 3C past the hole
    memory->put(kBig + 0x300014, 0x5A4B, 2);
    for (const std::uint64_t at : {kBig + 0x20, kBig + 0x300020}) {
        memory->put(at, 0x5A5AC3C3, 4);
        memory->put(at + 4, 0x96, 1);
    }
    return memory;
}

} // namespace

// Each block is looked through as it is read: a match across the line between
// two blocks is found, one past a block that is not mapped too, and none
// spans the hole.
TEST(ScanSignature, FindsThePatternInTheImageAsItIsRead)
{
    auto game = opened(imaged());
    const zrv::CheckReport report = game.check("\"big.dll\"[13 57 9B DF ?? ?? ?? ??]@4 across\r\n"
                                               "\"big.dll\"[0F 1E 2D 3C 4B 5A] past\r\n"
                                               "\"big.dll\"[C3 C3 5A 5A 96] twice\r\n"
                                               "\"big.dll\"[77 66 55 44 33] none\r\n"
                                               "\"huge.dll\"[77 66 55 44 33] huge");
    const std::string text = textOf(report);
    EXPECT_NE(text.find("line 1: \"big.dll\"[13 57 9B DF ?? ?? ?? ??]@4 across: pattern at \"big.dll\"+FFFFC, leads to "
                        "\"big.dll\"+10; 0x100000010" + std::string(k100) + "\n"
                        "line 2: \"big.dll\"[0F 1E 2D 3C 4B 5A] past: pattern at \"big.dll\"+300010, leads to "
                        "\"big.dll\"+300010; 0x100300010 = 1009589775 ("),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("line 3: \"big.dll\"[C3 C3 5A 5A 96] twice: the pattern is in \"big.dll\" 2 times (+20, +300020); "
                        "a signature must match once\n"
                        "line 4: \"big.dll\"[77 66 55 44 33] none: the pattern is not in \"big.dll\"\n"
                        "line 5: \"huge.dll\"[77 66 55 44 33] huge: the image of \"huge.dll\" is 1073741825 bytes, more "
                        "than the 1 GiB a scan reads\n"),
              std::string::npos)
        << text;
}

// A read of the image the system refuses, and a run of it the system would
// not describe (after one it did, with the pattern past both), fail the line
// with why and where, not as a pattern that is not there; the report says
// when the system refused.
TEST(ScanSignature, AnImageNotReadOrNotListedSaysWhy)
{
    struct Case {
        const char *label;
        bool refuseReads;
        zrv::ReadOutcome listed; // of the module's second megabyte on
        std::string error;
        bool refused;
    };
    const Case cases[] = {
        {"read refused", true, zrv::ReadOutcome::Read, "the image of \"big.dll\" at 0x100000000 (reading refused)", true},
        {"listing refused", false, zrv::ReadOutcome::Refused, "the image of \"big.dll\" at 0x100100000 (reading refused)", true},
        {"process ended while listed", false, zrv::ReadOutcome::Gone, "the image of \"big.dll\" at 0x100100000 (the process has ended)",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto memory = imaged();
        memory->refuse = c.refuseReads;
        if (c.listed != zrv::ReadOutcome::Read)
            memory->images["big.dll"] = {{kBig, 0x100000, true, false}, {kBig + 0x100000, 0x300000, false, false, c.listed}};
        auto game = opened(memory);
        const zrv::CheckReport report = game.check("\"big.dll\"[0F 1E 2D 3C 4B 5A] past");
        EXPECT_EQ(textOf(report), "line 1: \"big.dll\"[0F 1E 2D 3C 4B 5A] past: " + c.error + "\n");
        EXPECT_EQ(report.refused, c.refused);
    }
}
