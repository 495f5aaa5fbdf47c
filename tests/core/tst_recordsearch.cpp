// The search's matching over records as the file holds them: where in a run
// of records a text may stand (the name and the addresses, not across fields
// or records), and that every place in a block is looked at, the last ones
// included.
#include "recordbytes.h"

#include "recordsearch.h"
#include "zapis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

struct Placed {
    const char *name;
    std::u16string text;
    std::size_t record; // the record of 40 where the bytes below start
    std::string game;   // one record or more
    std::optional<std::size_t> found;
};

std::string blanks() { return zrvtest::record(std::string_view{}); }

class MatcherPlaces : public testing::TestWithParam<Placed> {};

TEST_P(MatcherPlaces, FindsTheFirstRecordHoldingTheText)
{
    const Placed &p = GetParam();
    std::string bytes;
    for (std::size_t i = 0; i < 40; ++i)
        bytes += blanks();
    bytes.replace(p.record * zrv::Zapis::Size, p.game.size(), p.game);
    const auto matcher = zrv::TextMatcher::make(p.text);
    ASSERT_TRUE(matcher);
    const auto found = matcher->firstRecordIn(std::as_bytes(std::span(bytes.data(), bytes.size())));
    EXPECT_EQ(found, p.found);
}

std::string named(const std::string &name) { return zrvtest::record(name); }
std::string addressed(const std::string &addresses) { return zrvtest::record("", "", "", addresses); }

INSTANTIATE_TEST_SUITE_P(
    Records, MatcherPlaces,
    testing::Values(
        Placed{"FirstRecord", u"doom", 0, named("Doom"), 0},
        Placed{"LastRecord", u"doom", 39, named("Doom"), 39},
        // The last place a text can start is looked at one byte at a time.
        Placed{"EndOfTheLastAddresses", u"xyz", 39, addressed(std::string(97, 'a') + "XYZ"), 39},
        Placed{"NameFillsItsField", u"abcdefghijklmnopqrstuvwxyz1234", 20, named("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"), 20},
        Placed{"NotAcrossNameAndDescription", u"4x", 20,
               zrvtest::record("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "x"), std::nullopt},
        Placed{"NotInTheDescription", u"hidden", 5, zrvtest::record("", "hidden"), std::nullopt},
        Placed{"NotInTheValue", u"777", 5, zrvtest::record("", "", "777"), std::nullopt},
        Placed{"NotAcrossRecords", u"zz", 7, addressed(std::string(99, ' ') + "z") + named("z"), std::nullopt},
        Placed{"LineBreakIsItsOwnCharacter", u"a\r\nb", 3, addressed("a\r\nb"), 3},
        Placed{"TrailingBlankBeforeText", u"a ", 3, named("a b"), 3},
        Placed{"TrailingBlankOnlyFilling", u"a ", 3, named("a"), std::nullopt},
        Placed{"YDiaeresisPair", u"\u0178", 9, named("\xFF"), 9},
        Placed{"NotOtherBytesNearYDiaeresis", u"\u00FF", 9, named("\xDF\xBF"), std::nullopt},
        Placed{"NotLetterWithoutItsAccent", u"e", 9, named("\xC9\xE9"), std::nullopt}),
    [](const testing::TestParamInfo<Placed> &info) { return std::string(info.param.name); });

TEST(TextMatcher, NoTextAndCharactersOutsideTheCodePageMatchNothing)
{
    EXPECT_FALSE(zrv::TextMatcher::make(u""));
    EXPECT_FALSE(zrv::TextMatcher::make(u"\u03A9mega"));
}

} // namespace
