// The notation of address lines: what a line reads as, typed, and the line
// that carries a table's address, chain and description.
#include "testnames.h"

#include "addressline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace zrv {
// For the failure messages of the comparisons below.
void PrintTo(const AddressLine &a, std::ostream *os)
{
    *os << '{';
    // A variant holds one alternative at a time, so at most one of these tests succeeds and their
    // order does not matter. The last else prints "symbolic" for whatever is left: an alternative
    // added to the variant needs its own branch here, or failure messages will call it symbolic.
    // The offset of an OffsetTooLarge is printed as text, since 17 digits such as
    // 10000000000000000 do not fit in 64 bits.
    if (const auto *m = std::get_if<ModuleBase>(&a.base))
        *os << "module " << m->module << " + 0x" << std::hex << m->offset;
    else if (const auto *b = std::get_if<AbsoluteBase>(&a.base))
        *os << "at 0x" << std::hex << b->address;
    else if (const auto *t = std::get_if<OffsetTooLarge>(&a.base))
        *os << "module " << t->module << " + 0x" << t->offset << " (too large)";
    else if (const auto *g = std::get_if<SignatureBase>(&a.base))
        *os << "signature " << signatureText(*g);
    else if (const auto *f = std::get_if<BadSignature>(&a.base))
        *os << "bad signature of " << f->module << ": " << signatureFaultText(f->fault);
    else
        *os << "symbolic";
    *os << " | " << a.written << " |";
    // Both halves of a step are shown because either can be what differs: "10" and
    // "0000000000000010" have the same addend, 0x10, but not the same writing. A negative step
    // shows its wrapped value, so -8 comes out as -8=0xfffffffffffffff8.
    for (const ChainStep &s : a.steps)
        *os << ' ' << s.written << "=0x" << std::hex << s.addend;
    *os << " | " << a.description << " | " << a.text << '}';
}
} // namespace zrv

namespace {

using zrv::AbsoluteBase;
using zrv::BadSignature;
using zrv::BytePattern;
using zrv::SignatureBase;
using zrv::SignatureFault;
using zrv::AddressLine;
using zrv::ChainStep;
using zrv::ModuleBase;
using zrv::SymbolicBase;

// The addend a negative chain step is expected to have. Steps are unsigned 64-bit numbers, so "-8"
// is the number that, added with wraparound, goes 8 back.
constexpr std::uint64_t minus(std::uint64_t n)
{
    // Two's complement, spelled out in unsigned arithmetic, where overflow is defined: for 8, the
    // complement ends in F7 and adding 1 gives 0xFFFFFFFFFFFFFFF8. For 0 the sum wraps round to 0
    // again.
    return ~n + 1;
}

// The pattern of "6B 05 ?? ?? ?? ?? 07 05 67 45 23 01", with -1 for ??.
BytePattern pattern(std::initializer_list<int> bytes)
{
    // The two lists run in parallel and must stay the same length: bytes[i] is the value at
    // position i, and fixed[i] says whether that value counts.
    BytePattern p;
    for (int b : bytes) {
        // A wildcard is stored as the byte 0, the same as a written 00. What tells them apart is
        // the flag pushed next, false for the wildcard and true for the 00, so the two pushes
        // belong together.
        p.bytes.push_back(b < 0 ? 0 : static_cast<std::uint8_t>(b));
        p.fixed.push_back(b >= 0);
    }
    return p;
}

// Twelve bytes, eight of them fixed. The four wildcards stand at indexes 2 to 5, which is where
// the cases with "@2" place their displacement of four bytes.
const BytePattern kMovPattern = pattern({0x6B, 0x05, -1, -1, -1, -1, 0x07, 0x05, 0x67, 0x45, 0x23, 0x01});
// The same pattern with its module, in the one spelling that parsing and composing give back:
// module quoted, digits in upper case, a blank between bytes. Some cases feed it in and others
// expect it for input written differently, so it must change together with kMovPattern.
constexpr const char *kMovText = "\"game.exe\"[6B 05 ?? ?? ?? ?? 07 05 67 45 23 01]";

// Lines of the notebook and the address line each is, if any.
struct LineCase {
    const char *label;
    std::string line;
    // Empty for a line that is to be taken as a plain note. A line that starts as a signature but
    // is faulty is not empty: it is expected as a BadSignature with its fault.
    std::optional<AddressLine> parsed; // its text is the line's, filled in by the test
    // gtest prints a parameter through this operator when there is one, so a failure names the
    // case by its label.
    friend std::ostream &operator<<(std::ostream &os, const LineCase &c) { return os << c.label; }
};

class Notation : public testing::TestWithParam<LineCase> {};

TEST_P(Notation, ReadsTheAddressAtTheStartOfALine)
{
    // A copy, because GetParam gives a const reference and the expected text is still to be set.
    std::optional<AddressLine> expected = GetParam().parsed;
    // An empty expectation has to stay empty, so text is set just where an address line is
    // expected. It is the whole input, blanks and unnormalised spelling included, unlike written,
    // which may be respelled.
    if (expected)
        expected->text = GetParam().line;
    // Compares the optionals whole: two empty ones are equal, and an empty one differs from any
    // address line. A line wrongly read as an address therefore fails just as a wrongly read part
    // does.
    EXPECT_EQ(zrv::parseAddressLine(GetParam().line), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Notation,
    testing::Values(
        LineCase{"BareHex", "00B08814 gold", AddressLine{AbsoluteBase{0xB08814}, "00B08814", {}, "gold", {}}},
        LineCase{"LowerCaseSixDigits", "b08820 wood", AddressLine{AbsoluteBase{0xB08820}, "b08820", {}, "wood", {}}},
        LineCase{"HexLedBy0x", "0x1F0 low", AddressLine{AbsoluteBase{0x1F0}, "1F0", {}, "low", {}}},
        LineCase{"AddressAlone", "00B08814", AddressLine{AbsoluteBase{0xB08814}, "00B08814", {}, "", {}}},
        LineCase{"QuotedModuleAndChain", "\"game.exe\"+01D6B3C8 -> 368 -> 130 health",
                 AddressLine{ModuleBase{"game.exe", 0x1D6B3C8}, "\"game.exe\"+01D6B3C8", {{0x368, "368"}, {0x130, "130"}}, "health", {}}},
        LineCase{"QuotedModuleWithBlanks", "\"My Game.exe\"+10 x", AddressLine{ModuleBase{"My Game.exe", 0x10}, "\"My Game.exe\"+10", {}, "x", {}}},
        LineCase{"UnquotedModuleGetsQuotes", "Game.exe+6F9FAC -> 0x1C speed",
                 AddressLine{ModuleBase{"Game.exe", 0x6F9FAC}, "\"Game.exe\"+6F9FAC", {{0x1C, "1C"}}, "speed", {}}},
        LineCase{"ModuleOffsetLedBy0x", "\"game\"+0x10 hp", AddressLine{ModuleBase{"game", 0x10}, "\"game\"+0x10", {}, "hp", {}}},
        LineCase{"ModuleAndASymbol", "\"game.exe\"+Player.Pos x", AddressLine{SymbolicBase{}, "\"game.exe\"+Player.Pos", {}, "x", {}}},
        LineCase{"Expression", "[clip_offset]+clip-2 clip", AddressLine{SymbolicBase{}, "[clip_offset]+clip-2", {}, "clip", {}}},
        LineCase{"Braces", "{player base} -> -8 ammo", AddressLine{SymbolicBase{}, "player base", {{minus(8), "-8"}}, "ammo", {}}},
        LineCase{"BracesAroundHexStaySymbolic", "{20010} x", AddressLine{SymbolicBase{}, "20010", {}, "x", {}}},
        LineCase{"NegativeStepLedBy0x", "00B08814 -> -0x10 -> FFFFFFFFFFFFFFFF x",
                 AddressLine{AbsoluteBase{0xB08814}, "00B08814", {{minus(0x10), "-10"}, {~std::uint64_t(0), "FFFFFFFFFFFFFFFF"}}, "x", {}}},
        // An arrow that leads nowhere makes the line none, wherever it is in the chain.
        LineCase{"SeventeenDigitsAreNoStep", "00B08814 -> 10000000000000000 x", std::nullopt},
        LineCase{"SeventeenDigitsAfterAStep", "\"selfptr\"+4038 -> 0 -> 10000000000000000 x", std::nullopt},
        LineCase{"WordAfterAStep", "\"selfptr\"+4038 -> 0 -> zz9 x", std::nullopt},
        LineCase{"ArrowAtTheEnd", "00B08814 -> 10 ->", std::nullopt},
        LineCase{"SignWithoutDigits", "00B08814 -> - x", std::nullopt},
        LineCase{"LeadingZerosFitInSixteenDigits", "00B08814 -> 0000000000000010 x",
                 AddressLine{AbsoluteBase{0xB08814}, "00B08814", {{0x10, "0000000000000010"}}, "x", {}}},
        LineCase{"ArrowInTheDescription", "00B08814 gold -> silver",
                 AddressLine{AbsoluteBase{0xB08814}, "00B08814", {}, "gold -> silver", {}}},
        LineCase{"ModuleOffsetPast64Bits", "\"game.exe\"+0x10000000000000000 x",
                 AddressLine{zrv::OffsetTooLarge{"game.exe", "10000000000000000"}, "\"game.exe\"+0x10000000000000000", {}, "x", {}}},
        LineCase{"TabsPartTheWords", "00B08814\t->\t10\tx", AddressLine{AbsoluteBase{0xB08814}, "00B08814", {{0x10, "10"}}, "x", {}}},
        LineCase{"ArrowWithoutHexIsNoLine", "00B08814 -> see below", std::nullopt},
        LineCase{"DescriptionKeepsItsOwnBlanks", "00B08814   two", AddressLine{AbsoluteBase{0xB08814}, "00B08814", {}, "  two", {}}},
        LineCase{"SmallNumber", "1000 gold", std::nullopt},
        LineCase{"HexWord", "decade of play", std::nullopt},
        LineCase{"BracketedWord", "[note] read this", std::nullopt},
        LineCase{"PlusInAWord", "C++ notes", std::nullopt},
        LineCase{"HexRunningIntoText", "00B08814:gold", std::nullopt},
        LineCase{"UnclosedQuote", "\"game.exe+10 x", std::nullopt},
        LineCase{"EmptyBraces", "{} x", std::nullopt},
        LineCase{"Empty", "", std::nullopt},
        LineCase{"Signature", std::string(kMovText) + "@2+1 -> 10 health",
                 AddressLine{SignatureBase{"game.exe", kMovPattern, 2, 1}, std::string(kMovText) + "@2+1", {{0x10, "10"}}, "health", {}}},
        LineCase{"OddDigitsRunTogether", "game.exe[6b05????????07056745230 1]@0x2-1A x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::OddDigits}, "game.exe[6b05????????07056745230 1]@0x2-1A", {}, "x", {}}},
        LineCase{"SignatureWrittenTogether", "game.exe[6b05????????070567452301]@0x2-1A x",
                 AddressLine{SignatureBase{"game.exe", kMovPattern, 2, -0x1A}, std::string(kMovText) + "@2-1A", {}, "x", {}}},
        LineCase{"SignatureAtItsMatch", "\"My Game.exe\"[8B 0D 10 20 ??] -> 0 -> -8 ammo",
                 AddressLine{SignatureBase{"My Game.exe", pattern({0x8B, 0x0D, 0x10, 0x20, -1}), std::nullopt, 0},
                             "\"My Game.exe\"[8B 0D 10 20 ??]", {{0, "0"}, {minus(8), "-8"}}, "ammo", {}}},
        LineCase{"SignatureAlone", "\"a.dll\"[A1 ?? ?? ?? ?? 8B 4D 08 C3]+1",
                 AddressLine{SignatureBase{"a.dll", pattern({0xA1, -1, -1, -1, -1, 0x8B, 0x4D, 0x08, 0xC3}), std::nullopt, 1},
                             "\"a.dll\"[A1 ?? ?? ?? ?? 8B 4D 08 C3]+1", {}, "", {}}},
        LineCase{"SignatureDisplacementEndingThePattern", "\"a.dll\"[C3 48 8B 05 ?? ?? ?? ??]@4 x",
                 AddressLine{SignatureBase{"a.dll", pattern({0xC3, 0x48, 0x8B, 0x05, -1, -1, -1, -1}), 4, 0},
                             "\"a.dll\"[C3 48 8B 05 ?? ?? ?? ??]@4", {}, "x", {}}},
        // Lines that start as a signature and are none stay what they are
        // meant to be, a signature that cannot be followed, and not an
        // expression or a note.
        LineCase{"ThreeFixedBytes", "\"game.exe\"[A1 ?? ?? ?? ?? 8B 4D]+1 x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::TooFewFixedBytes}, "\"game.exe\"[A1 ?? ?? ?? ?? 8B 4D]+1", {}, "x", {}}},
        LineCase{"ThreeFixedBytesUnquotedIsNoExpression", "game.exe[A1????????8B4D]+1 x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::TooFewFixedBytes}, "game.exe[A1????????8B4D]+1", {}, "x", {}}},
        LineCase{"EmptyBrackets", "\"game.exe\"[] x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::TooFewFixedBytes}, "\"game.exe\"[]", {}, "x", {}}},
        LineCase{"OddDigits", "\"game.exe\"[6B 05 1 07 05 67] x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::OddDigits}, "\"game.exe\"[6B 05 1 07 05 67]", {}, "x", {}}},
        LineCase{"HalfAWildcard", "\"game.exe\"[6B ?5 07 05 67] x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::NotAByte}, "\"game.exe\"[6B ?5 07 05 67]", {}, "x", {}}},
        LineCase{"NotHex", "\"game.exe\"[6B 0G 07 05 67] x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::NotAByte}, "\"game.exe\"[6B 0G 07 05 67]", {}, "x", {}}},
        LineCase{"NoClosingBracket", "\"game.exe\"[6B 05 07 05 67 -> 10 x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::Unclosed}, "\"game.exe\"[6B 05 07 05 67 -> 10 x", {}, "", {}}},
        LineCase{"DisplacementPastThePattern", "\"game.exe\"[6B 05 07 05 67]@2 x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::DisplacementOutside}, "\"game.exe\"[6B 05 07 05 67]@2", {}, "x", {}}},
        LineCase{"AtWithoutHex", "\"game.exe\"[6B 05 07 05 67]@ x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::BadNumber}, "\"game.exe\"[6B 05 07 05 67]@", {}, "x", {}}},
        LineCase{"TextAfterTheAddend", "\"game.exe\"[6B 05 07 05 67]+1h x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::BadNumber}, "\"game.exe\"[6B 05 07 05 67]+1h", {}, "x", {}}},
        LineCase{"AddendPastSigned64Bits", "\"game.exe\"[6B 05 07 05 67]+8000000000000000 x",
                 AddressLine{BadSignature{"game.exe", SignatureFault::BadNumber}, "\"game.exe\"[6B 05 07 05 67]+8000000000000000", {}, "x", {}}},
        LineCase{"LargestNegativeAddend", "\"game.exe\"[6B 05 07 05 67]-8000000000000000 x",
                 AddressLine{SignatureBase{"game.exe", pattern({0x6B, 0x05, 0x07, 0x05, 0x67}), std::nullopt, std::numeric_limits<std::int64_t>::min()},
                             "\"game.exe\"[6B 05 07 05 67]-8000000000000000", {}, "x", {}}},
        LineCase{"BadChainAfterASignature", "\"game.exe\"[6B 05 07 05 67] -> zz x", std::nullopt},
        LineCase{"BracketedNoteAfterAFileName", "readme.txt[draft] read this", std::nullopt}),
    zrvtest::labelOf<LineCase>);

// Entries of a table and the line of the notebook each becomes, if any.
struct EntryCase {
    const char *label;
    std::string address;
    // In the order they are followed: the first is the step right after the base, so {"368",
    // "130"} becomes "-> 368 -> 130".
    std::vector<std::string> offsets;
    std::string description;
    // Empty when the entry has no line that would read back as the same address, chain and
    // description; composing must then refuse it.
    std::optional<std::string> line;
    friend std::ostream &operator<<(std::ostream &os, const EntryCase &c) { return os << c.label; }
};

class NotationOfEntries : public testing::TestWithParam<EntryCase> {};

// Checks the round trip: an entry is composed into a line, and that line, parsed again, must give
// the very same address line.
TEST_P(NotationOfEntries, WritesALineThatReadsBackTheSame)
{
    const EntryCase &c = GetParam();
    const auto composed = zrv::composeAddressLine(c.address, c.offsets, c.description);
    // An ASSERT, since composed is dereferenced below: should composing fail where a line is
    // expected, the test ends here. Where both are empty, the refusal was the whole check.
    ASSERT_EQ(composed.has_value(), c.line.has_value());
    if (c.line) {
        EXPECT_EQ(composed->text, *c.line);
        // The text alone could match while the composed parts do not. This compares base, writing,
        // steps and description with what the parser makes of the expected line.
        EXPECT_EQ(composed, zrv::parseAddressLine(*c.line));
    }
}

// The respelled entries would otherwise be read as something else: FFF is too short for a bare
// address and abcdef has no digit, so both get 0x, and a lone symbol gets braces. The refused ones
// would not come back as they went in: a description "-> 10 more" would turn into a step, an
// offset "0x10" would return as "10", and the brace in "a}b" would close the symbol early. The
// refused signature has three fixed bytes.
INSTANTIATE_TEST_SUITE_P(
    Entries, NotationOfEntries,
    testing::Values(
        EntryCase{"Chain", "\"game.exe\"+01D6B3C8", {"368", "130"}, "health", "\"game.exe\"+01D6B3C8 -> 368 -> 130 health"},
        EntryCase{"UnquotedModuleGetsQuotes", "Game.exe+6F9FAC", {}, "speed", "\"Game.exe\"+6F9FAC speed"},
        EntryCase{"ShortHexGets0x", "FFF", {}, "low", "0xFFF low"},
        EntryCase{"HexWithoutADigitGets0x", "abcdef", {}, "x", "0xabcdef x"},
        EntryCase{"SymbolInBraces", "player_base", {"10"}, "clip", "{player_base} -> 10 clip"},
        EntryCase{"ExpressionAsWritten", "[clip_offset]+clip-2", {}, "c", "[clip_offset]+clip-2 c"},
        EntryCase{"NoDescription", "00B08814", {}, "", "00B08814"},
        EntryCase{"DescriptionThatReadsAsAStep", "00B08814", {}, "-> 10 more", std::nullopt},
        EntryCase{"LineBreakInTheDescription", "00B08814", {}, "two\nlines", std::nullopt},
        EntryCase{"OffsetThatIsNotHex", "00B08814", {"base"}, "x", std::nullopt},
        EntryCase{"OffsetWith0xIsNotAsWritten", "00B08814", {"0x10"}, "x", std::nullopt},
        EntryCase{"BraceInASymbol", "a}b", {}, "x", std::nullopt},
        EntryCase{"NoAddress", "", {}, "x", std::nullopt},
        EntryCase{"SignatureInItsOneWriting", "game.exe[6b05????????070567452301]@2+1", {"10"}, "hp",
                  std::string(kMovText) + "@2+1 -> 10 hp"},
        EntryCase{"BadSignatureIsNotWritten", "\"game.exe\"[6B 05 ?? 07]", {}, "x", std::nullopt}),
    zrvtest::labelOf<EntryCase>);

struct HexCase {
    const char *label;
    std::string text;
    // Empty where the text as a whole is not a hex number of at most sixteen digits; no value is
    // given for a part of it.
    std::optional<std::uint64_t> value;
    friend std::ostream &operator<<(std::ostream &os, const HexCase &c) { return os << c.label; }
};

class HexValue : public testing::TestWithParam<HexCase> {};

TEST_P(HexValue, ReadsSixteenDigitsAtMost)
{
    EXPECT_EQ(zrv::hexValue(GetParam().text), GetParam().value);
}

// The limit counts digits without the prefix: "0x000000000000001F" has 18 characters but 16 digits
// and is read. "10000000000000000" is 2 to the power 64, one past the largest value. "-10" is
// refused although a chain step may be written so, which means a sign has to be taken off before
// the digits are read.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexValue,
    testing::Values(HexCase{"Digits", "1f0", 0x1F0}, HexCase{"LedBy0x", "0X1F0", 0x1F0},
                    HexCase{"Largest", "FFFFFFFFFFFFFFFF", ~std::uint64_t(0)},
                    HexCase{"SixteenDigitsAfter0x", "0x000000000000001F", 0x1F},
                    HexCase{"SeventeenDigits", "10000000000000000", std::nullopt}, HexCase{"Only0x", "0x", std::nullopt},
                    HexCase{"Empty", "", std::nullopt}, HexCase{"Signed", "-10", std::nullopt},
                    HexCase{"TextAfter", "10g", std::nullopt}),
    zrvtest::labelOf<HexCase>);

TEST(SplitLines, KeepsEmptyPartsAndLoneBreaks)
{
    // Three CR LF pairs give four parts: a break at the end leaves an empty last part, and two in
    // a row leave an empty one between them. The lone LF does not split here, so b and c stay
    // together.
    EXPECT_EQ(zrv::splitLines("a\r\n\r\nb\nc\r\n"), (std::vector<std::string>{"a", "", "b\nc", ""}));
    // Empty text is one empty line, not an empty list.
    EXPECT_EQ(zrv::splitLines(""), std::vector<std::string>{""});
    // With the separator given as LF, the same kind of lone break does split.
    EXPECT_EQ(zrv::splitLines("x\ny", "\n"), (std::vector<std::string>{"x", "y"}));
}

// The game is named by the first line that starts in a module, past notes,
// fixed addresses and symbols, and not by a module further down.
TEST(FirstModule, IsTheFirstLineStartingInAModule)
{
    // The first three lines are passed over in turn, as a note, a fixed address and a symbolic
    // expression. The fourth names game.exe without its quotes, and engine.dll comes too late to
    // count.
    EXPECT_EQ(zrv::firstModule("notes\r\n00B08814 gold\r\n[base]+10 x\r\ngame.exe+1F0 -> 8 hp\r\n\"engine.dll\"+4 y"),
              std::optional<std::string>("game.exe"));
    // The offset has 17 digits and cannot be followed, yet the line still starts in a module, so
    // its name is taken.
    EXPECT_EQ(zrv::firstModule("\"Game Of Life.exe\"+10000000000000000 big"), std::optional<std::string>("Game Of Life.exe"));
    // A file name without an offset is a note, not a module base. The second line has an arrow
    // with no hex after it, so it is no address line either.
    EXPECT_EQ(zrv::firstModule("game.exe is the program\r\n0x1F0 -> zz"), std::nullopt);
    EXPECT_EQ(zrv::firstModule(""), std::nullopt);
}

} // namespace
