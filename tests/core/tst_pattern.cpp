// Byte patterns found in the parts of a module's image, and where a signature
// line leads from its one match.
#include "testnames.h"

#include "addressline.h"
#include "pattern.h"
#include "signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using zrv::BytePattern;
using zrv::ImagePart;
using Bytes = std::vector<std::uint8_t>;

// -1 for a byte that may be anything.
BytePattern pattern(std::initializer_list<int> bytes)
{
    // The two lists grow in step, so an index always has both a value and a flag. A wildcard is
    // stored as 0 with its flag false: {0x48, -1} gives bytes {0x48, 0} and fixed {true, false}.
    // The flag alone tells a wildcard from a real 0x00.
    BytePattern p;
    for (int b : bytes) {
        p.bytes.push_back(b < 0 ? 0 : static_cast<std::uint8_t>(b));
        p.fixed.push_back(b >= 0);
    }
    return p;
}

// Holds the bytes themselves, because an ImagePart only looks at bytes that live elsewhere.
struct OwnedPart {
    std::uint64_t offset;
    Bytes bytes;
};

// The views borrow from parts, so they last only as long as parts is alive and its vectors are
// unchanged.
std::vector<ImagePart> viewsOf(const std::vector<OwnedPart> &parts)
{
    std::vector<ImagePart> views;
    // Taken by reference on purpose: a copy would die at the end of its turn and leave the view
    // dangling.
    for (const OwnedPart &p : parts)
        views.push_back({p.offset, p.bytes});
    return views;
}

// The offsets in found count from the start of the module, not of the part, and are compared in
// order.
struct FindCase {
    const char *label;
    std::vector<OwnedPart> parts;
    BytePattern pattern;
    std::size_t limit;
    std::vector<std::uint64_t> found;
    friend std::ostream &operator<<(std::ostream &os, const FindCase &c) { return os << c.label; }
};

// size bytes of filler with kFour's bytes put at each of the starts.
Bytes withFourAt(std::size_t size, std::uint8_t filler, std::initializer_list<std::size_t> starts)
{
    // Nothing checks the starts, so start + 4 must not exceed size. With size 100 the last start
    // that fits is 96, which fills bytes 96 to 99.
    Bytes bytes(size, filler);
    for (std::size_t at : starts)
        std::copy_n(std::initializer_list<std::uint8_t>{0x11, 0x22, 0x33, 0x44}.begin(), 4, bytes.begin() + std::ptrdiff_t(at));
    return bytes;
}

class FindPattern : public testing::TestWithParam<FindCase> {};

TEST_P(FindPattern, GivesTheMatchesInTheModule)
{
    const FindCase &c = GetParam();
    EXPECT_EQ(zrv::findPattern(viewsOf(c.parts), c.pattern, c.limit), c.found);
}

const BytePattern kFour = pattern({0x11, 0x22, 0x33, 0x44});

// The parts of NotAcrossAGap touch, 0x0-0x3 and 0x3-0x6, and together spell the pattern from 0x1,
// yet no match is expected: a part is searched on its own. In WildcardsTakeAnyByte the first 0x48
// fails because 0xC3 is wanted at index 7, where the second match begins. LimitAcrossParts takes
// one match from the first part and two from the second, so the limit counts over the whole
// module. In ThroughALongPart start 77 becomes 0x40 + 0x4D = 0x8D.
INSTANTIATE_TEST_SUITE_P(
    Images, FindPattern,
    testing::Values(
        FindCase{"AtTheOffsetOfItsPart", {{0x1000, {0, 0, 0}}, {0x4000, {9, 0x11, 0x22, 0x33, 0x44, 9}}}, kFour, 8, {0x4001}},
        FindCase{"AtBothEndsOfAPart", {{0x10, {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44}}}, kFour, 8, {0x10, 0x14}},
        FindCase{"NotAcrossAGap", {{0x0, {0, 0x11, 0x22}}, {0x3, {0x33, 0x44, 0}}}, kFour, 8, {}},
        FindCase{"PartShorterThanThePattern", {{0x0, {0x11, 0x22, 0x33}}}, kFour, 8, {}},
        FindCase{"WildcardsTakeAnyByte",
                 {{0x0, {0x48, 0x8B, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0x48, 0x8B, 0x05, 0x01, 0x02, 0x03, 0x04, 0xC3}}},
                 pattern({0x48, 0x8B, 0x05, -1, -1, -1, -1, 0xC3}), 8, {0x7}},
        // The scan looks for a rare byte first; the common ones before it
        // must still be compared.
        FindCase{"CommonBytesBeforeTheRareOne", {{0x0, {0x00, 0xFF, 0x7E, 0x01, 0x00, 0x00, 0x7E, 0x01}}},
                 pattern({0x00, 0x00, 0x7E, 0x01}), 8, {0x4}},
        FindCase{"LeadingWildcards", {{0x100, {0x7E, 0x7E, 0x01, 0x02, 0x03}}}, pattern({-1, 0x7E, 0x01, 0x02, 0x03}), 8, {0x100}},
        FindCase{"OnlyCommonBytes", {{0x0, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x90}}}, pattern({0xCC, 0xCC, 0xCC, 0x90}), 8, {0x2}},
        FindCase{"OverlappingMatches", {{0x0, Bytes(7, 0xAB)}}, pattern({0xAB, 0xAB, 0xAB, 0xAB}), 8, {0, 1, 2, 3}},
        FindCase{"StopsAtTheLimit", {{0x0, Bytes(7, 0xAB)}, {0x100, Bytes(4, 0xAB)}}, pattern({0xAB, 0xAB, 0xAB, 0xAB}), 2, {0, 1}},
        FindCase{"LimitAcrossParts", {{0x0, Bytes(4, 0xAB)}, {0x100, Bytes(5, 0xAB)}}, pattern({0xAB, 0xAB, 0xAB, 0xAB}), 3,
                 {0x0, 0x100, 0x101}},
        // Long parts are scanned many starts at a time, then the rest one by one.
        FindCase{"ThroughALongPart", {{0x40, withFourAt(100, 0x90, {0, 14, 18, 31, 77, 96})}}, kFour, 8,
                 {0x40, 0x4E, 0x52, 0x5F, 0x8D, 0xA0}},
        FindCase{"NearMissesInALongPart", {{0x0, withFourAt(64, 0x11, {30})}}, pattern({0x11, 0x22, -1, 0x44}), 8, {30}},
        FindCase{"NoFixedByteMatchesNothing", {{0x0, Bytes(8, 0)}}, pattern({-1, -1, -1, -1}), 8, {}}),
    zrvtest::labelOf<FindCase>);

// A module of 0x1000 bytes read in two parts, 0-0x400 and 0x600-0x800, whose
// code at 0x200 is mov eax, [rip+0xDFA], which leads just past its end.
struct Module {
    // Bytes 0x400 to 0x5FF exist here although parts() leaves them out, so a case can put a match
    // into the gap.
    Bytes code = Bytes(0x800, 0x90);
    Module()
    {
        // The displacement is little-endian, 0x00000DFA, and counts from the end of the six-byte
        // instruction: 0x206 + 0xDFA = 0x1000, one past the last offset 0xFFF.
        put(0x200, {0x8B, 0x05, 0xFA, 0x0D, 0x00, 0x00, 0xC3, 0x55});
    }
    void put(std::size_t at, std::initializer_list<std::uint8_t> bytes)
    {
        for (std::uint8_t b : bytes)
            code[at++] = b;
    }
    // Both spans look into code, so the module must outlive them and code must not be resized.
    std::vector<ImagePart> parts() const { return {{0x0, std::span(code).first(0x400)}, {0x600, std::span(code).subspan(0x600)}}; }
};

struct ResolveCase {
    const char *label;
    std::vector<std::pair<std::size_t, Bytes>> patches; // bytes put into the module's code
    // After the name and the pattern come the place of the displacement within the match, or
    // nullopt to stay at the match, and the addend.
    zrv::SignatureBase signature;
    zrv::SignatureResolution expected;
    friend std::ostream &operator<<(std::ostream &os, const ResolveCase &c) { return os << c.label; }
};

class ResolveSignature : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveSignature, LeadsFromTheOneMatch)
{
    Module module;
    // A patch overwrites just its own length. One of six bytes at 0x200 leaves the 0xC3 0x55
    // behind it, so kMov still matches there.
    for (const auto &[at, bytes] : GetParam().patches)
        std::copy(bytes.begin(), bytes.end(), module.code.begin() + static_cast<std::ptrdiff_t>(at));
    // The size given is 0x1000 although the parts end at 0x800, so a target may lie in the module
    // without having been read.
    EXPECT_EQ(zrv::resolveSignature(module.parts(), 0x1000, GetParam().signature), GetParam().expected);
}

// The displacement is left open so that a patch can change the target without losing the match.
const BytePattern kMov = pattern({0x8B, 0x05, -1, -1, -1, -1, 0xC3, 0x55});
// Leads to 0x206 - 0x10 = 0x1F6.
const Bytes kMovBytes{0x8B, 0x05, 0xF0, 0xFF, 0xFF, 0xFF, 0xC3, 0x55}; // displacement -0x10

// The edges of the module: 0x206 + 0xDF9 = 0xFFF is still inside, while 0xFFFFFDF9 is -0x207 and
// leads to -1. An ambiguous result lists at most three matches by offset, not in the order they
// were patched in, and its flag tells that there are more.
INSTANTIATE_TEST_SUITE_P(
    Signatures, ResolveSignature,
    testing::Values(
        ResolveCase{"AtTheMatch", {}, {"m", kMov, std::nullopt, 0}, zrv::SignatureFound{0x200, 0x200}},
        ResolveCase{"AddendMovesOn", {}, {"m", kMov, std::nullopt, 2}, zrv::SignatureFound{0x200, 0x202}},
        ResolveCase{"NegativeAddend", {}, {"m", kMov, std::nullopt, -0x200}, zrv::SignatureFound{0x200, 0x0}},
        ResolveCase{"NegativeDisplacement", {{0x200, kMovBytes}}, {"m", kMov, 2, 0}, zrv::SignatureFound{0x200, 0x1F6}},
        ResolveCase{"DisplacementThenAddend", {{0x200, kMovBytes}}, {"m", kMov, 2, 1}, zrv::SignatureFound{0x200, 0x1F7}},
        ResolveCase{"DisplacementToTheLastByte", {{0x200, {0x8B, 0x05, 0xF9, 0x0D, 0x00, 0x00}}}, {"m", kMov, 2, 0},
                    zrv::SignatureFound{0x200, 0xFFF}},
        ResolveCase{"DisplacementPastTheEnd", {}, {"m", kMov, 2, 0}, zrv::SignatureOutside{0x200}},
        ResolveCase{"DisplacementBeforeTheStart", {{0x200, {0x8B, 0x05, 0xF9, 0xFD, 0xFF, 0xFF}}}, {"m", kMov, 2, 0},
                    zrv::SignatureOutside{0x200}},
        ResolveCase{"AddendThatOverflows", {}, {"m", kMov, std::nullopt, std::numeric_limits<std::int64_t>::max()}, zrv::SignatureOutside{0x200}},
        ResolveCase{"NotFound", {}, {"m", pattern({0x8B, 0x05, -1, -1, -1, -1, 0xC3, 0x56}), std::nullopt, 0},
                    zrv::SignatureNotFound{}},
        ResolveCase{"TwiceInDifferentParts", {{0x700, kMovBytes}}, {"m", kMov, 2, 0}, zrv::SignatureAmbiguous{{0x200, 0x700}, false}},
        ResolveCase{"MoreThanAreListed", {{0x700, kMovBytes}, {0x300, kMovBytes}, {0x780, kMovBytes}}, {"m", kMov, 2, 0},
                    zrv::SignatureAmbiguous{{0x200, 0x300, 0x700}, true}},
        ResolveCase{"InTheGapIsNoMatch", {{0x200, kMovBytes}, {0x500, kMovBytes}}, {"m", kMov, 2, 0},
                    zrv::SignatureFound{0x200, 0x1F6}}),
    zrvtest::labelOf<ResolveCase>);

} // namespace
