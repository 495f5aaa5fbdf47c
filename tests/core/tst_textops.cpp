/*
 * Checks how text is fitted to fixed-width fields, trimmed of blanks, turned into and out of
 * numbers, and converted to and from Windows-1252 bytes. Tables of cases pin exact results, while
 * loops over widths, lengths and positions reach the places where block-wise code changes from
 * whole blocks to a remainder. The code page tests take their reference from one decoding of all
 * 256 byte values, and a separate test pins chosen entries of that table to known characters. The
 * tests share no mutable state, so they can run in any order.
 */
#include "testnames.h"

#include "codepage.h"
#include "textops.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <span>
#include <string>
#include <vector>

using namespace zrv;

namespace {

struct FixedCase {
    const char *label;
    std::u16string text;
    std::u16string stored; // the field's whole content, width 5
    friend std::ostream &operator<<(std::ostream &os, const FixedCase &c) { return os << c.label; }
};

class AssignFixed : public testing::TestWithParam<FixedCase> {};

TEST_P(AssignFixed, PadsOrCutsToWidth)
{
    // The field starts full of x, so a position that assignFixed leaves unwritten shows up as an x
    // instead of passing for padding.
    std::array<char16_t, 5> field;
    field.fill(u'x');
    assignFixed(field, GetParam().text);
    EXPECT_EQ(std::u16string(field.begin(), field.end()), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, AssignFixed,
                         testing::Values(FixedCase{"shorter", u"abc", u"abc  "},
                                         FixedCase{"exact", u"abcde", u"abcde"},
                                         FixedCase{"longer is cut", u"abcdefg", u"abcde"},
                                         FixedCase{"empty", u"", u"     "},
                                         FixedCase{"all blanks", u"  ", u"     "},
                                         FixedCase{"leading blanks kept", u"  ab", u"  ab "}),
                         zrvtest::labelOf<FixedCase>);

// Fields of eight characters and more are written eight at a time, a last
// partial run overlapping the one before it; text that lies in the field
// itself is copied the plain way.
TEST(AssignFixed, AnyWidthAndLengthAndTextInTheFieldItself)
{
    // Lengths run to nine past the width, so each width sees empty, short, exact and cut text.
    // Width 11, for example, leaves three characters after a run of eight.
    for (std::size_t width = 1; width <= 40; ++width) {
        for (std::size_t length = 0; length <= width + 9; ++length) {
            std::u16string text;
            for (std::size_t i = 0; i < length; ++i)
                text.push_back(char16_t(u'a' + i % 26));
            std::u16string expected = text.substr(0, width);
            expected.resize(width, u' ');
            // The guards catch a run of eight that starts too early or ends too late, which a
            // comparison of the field alone would miss.
            std::u16string field(width + 2, u'x'); // one guard character on either side
            assignFixed(std::span(field).subspan(1, width), text);
            EXPECT_EQ(field, u'x' + expected + u'x') << "width " << width << ", text of " << length;

            // Source and destination begin at the same character here, and the text has to fit in
            // the field to be a view of it. The x tail must still turn into blanks.
            if (length <= width) {
                std::u16string inPlace = text + std::u16string(width - length, u'x');
                assignFixed(inPlace, std::u16string_view(inPlace).substr(0, length));
                EXPECT_EQ(inPlace, expected) << "width " << width << ", its own first " << length;
            }
        }
    }
    // Text that starts further on in the field, moved to its front.
    std::u16string shifted = u"..abcdefghijklmnop";
    // Source and destination overlap, two characters apart. Copying from the back would overwrite
    // letters before they are read, so the order of the copy matters. The 16 letters leave two
    // blanks in the field of 18.
    assignFixed(shifted, std::u16string_view(shifted).substr(2));
    EXPECT_EQ(shifted, u"abcdefghijklmnop  ");
}

TEST(TrimBlanks, RemovesOnlyU0020AtTheEnds)
{
    EXPECT_EQ(trimBlanks(u"  a b  "), u"a b");
    EXPECT_EQ(trimBlanks(u"     "), u"");
    EXPECT_EQ(trimBlanks(u""), u"");
    EXPECT_EQ(trimBlanks(u"\tx\r\n"), u"\tx\r\n");
    EXPECT_EQ(trimBlanks(u" \t x \n "), u"\t x \n");
    EXPECT_EQ(trimBlanks(u"\u00A0a\u00A0"), u"\u00A0a\u00A0"); // no-break space is not a blank
    // Characters that share a byte with the blank.
    EXPECT_EQ(trimBlanks(u"         \u2020         "), u"\u2020");
    // U+0120 has 0x20 as its low byte and U+2000 as its high byte, so a comparison by bytes
    // instead of whole characters would trim too much.
    EXPECT_EQ(trimBlanks(u"         \u0120\u2000         "), u"\u0120\u2000");
}

TEST(TrimBlanks, AnyRunOfBlanksOnEitherSide)
{
    for (std::size_t before = 0; before <= 20; ++before) {
        for (std::size_t after = 0; after <= 20; ++after) {
            // The empty inner text makes the whole input blank, where the scans from both ends
            // meet and must not cross. The last one has blanks inside and a tab and line feed at
            // its ends, all of which must stay.
            for (const std::u16string inner : {u"", u"x", u"a b", u"\tab  cd\n"}) {
                const std::u16string text = std::u16string(before, u' ') + inner + std::u16string(after, u' ');
                EXPECT_EQ(trimBlanks(text), inner) << before << " blanks, then \"" << inner.size()
                                                      << " characters\", then " << after;
            }
        }
    }
}

TEST(NumberText, BlankBeforeNonNegativeMinusBeforeNegative)
{
    const auto text = [](std::int32_t n) {
        // The extra element keeps the position at the returned end inside the array even for the
        // longest number, so it can be checked for the untouched x.
        std::array<char16_t, kNumberTextMax + 1> s;
        s.fill(u'x');
        char16_t *end = appendNumberText(s.data(), n);
        EXPECT_EQ(s[std::size_t(end - s.data())], u'x') << "written past its end";
        return std::u16string(s.data(), end);
    };
    EXPECT_EQ(text(0), u" 0");
    EXPECT_EQ(text(3), u" 3");
    EXPECT_EQ(text(10), u" 10");
    EXPECT_EQ(text(-100), u"-100");
    EXPECT_EQ(text(1234567), u" 1234567");
    EXPECT_EQ(text(-5), u"-5");
    EXPECT_EQ(text(2147483647), u" 2147483647");
    // Written as a subtraction because 2147483648 does not fit in an int. The value also has no
    // positive counterpart in 32 bits, so its digits cannot be had by simply negating it.
    EXPECT_EQ(text(-2147483647 - 1), u"-2147483648");
    // The digits are counted from the number's highest bit: either side of every power of ten.
    std::int32_t power = 1;
    // With digits at 3, power is 100 and the numbers tried are 999, -999 and 1000. Nine rounds are
    // the limit: the last reaches 1000000000, and a tenth would overflow power * 10.
    for (int digits = 1; digits <= 9; ++digits, power *= 10) {
        const std::u16string nines(std::size_t(digits), u'9');
        EXPECT_EQ(text(power * 10 - 1), u" " + nines);
        EXPECT_EQ(text(-(power * 10 - 1)), u"-" + nines);
        EXPECT_EQ(text(power * 10), u" 1" + std::u16string(std::size_t(digits), u'0'));
    }
    // The number brings its own leading blank, which gives two blanks after "Game" and one after
    // "of".
    std::u16string caption = u"Game " + text(3) + u"of" + text(12);
    EXPECT_EQ(caption, u"Game  3of 12");
}

struct NumberCase {
    std::u16string text;
    std::optional<float> value;
    friend std::ostream &operator<<(std::ostream &os, const NumberCase &c)
    {
        os << '"';
        for (char16_t ch : c.text)
            os << (ch < 0x80 ? char(ch) : '?');
        return os << '"';
    }
};

class TextToSingle : public testing::TestWithParam<NumberCase> {};

TEST_P(TextToSingle, Converts)
{
    EXPECT_EQ(textToSingle(GetParam().text), GetParam().value);
}

// The accepted values are all exact in a float, so plain equality is enough. 1e39 is well formed
// but above the largest float, about 3.4e38, and must give no value rather than infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToSingle,
    testing::Values(NumberCase{u"12", 12.0f}, NumberCase{u"  12 ", 12.0f}, NumberCase{u"\t9\t", 9.0f},
                    NumberCase{u"10.5", 10.5f}, NumberCase{u".5", 0.5f}, NumberCase{u"7.", 7.0f},
                    NumberCase{u"+3", 3.0f}, NumberCase{u"-3", -3.0f}, NumberCase{u"1e1", 10.0f},
                    NumberCase{u"2E+1", 20.0f}, NumberCase{u"", std::nullopt}, NumberCase{u"   ", std::nullopt},
                    NumberCase{u"abc", std::nullopt}, NumberCase{u"12pt", std::nullopt},
                    NumberCase{u"1,5", std::nullopt}, NumberCase{u".", std::nullopt},
                    NumberCase{u"1e", std::nullopt}, NumberCase{u"inf", std::nullopt},
                    NumberCase{u"nan", std::nullopt}, NumberCase{u"1e39", std::nullopt},
                    NumberCase{u"1 2", std::nullopt}, NumberCase{u"--1", std::nullopt},
                    NumberCase{u"\uFF11\uFF12", std::nullopt})); // full-width digits

// Every byte value, 0 to 255, decoded.
std::u16string decodedByteValues()
{
    std::vector<std::byte> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = std::byte(i);
    // Each byte becomes exactly one character, so the output is given its full size before the
    // call.
    std::u16string text(256, u'\0');
    decodeAnsi(all, text);
    return text;
}

TEST(CodePage, EveryByteSurvivesDecodeAndEncode)
{
    // The round trip holds only if no two bytes decode to the same character, the undefined ones
    // included.
    std::vector<std::byte> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = std::byte(i);
    const std::u16string text = decodedByteValues();
    std::vector<std::byte> back(256);
    encodeAnsi(text, back);
    EXPECT_EQ(back, all);
    for (char16_t ch : text)
        EXPECT_TRUE(isAnsiRepresentable(ch)) << int(ch);
}

// Plain ASCII goes a block at a time; a character beyond it anywhere in a
// block, at any length of text, must still come out as itself.
TEST(CodePage, EveryByteSurvivesAtAnyPlaceAndLength)
{
    const std::u16string all = decodedByteValues();
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            std::vector<std::byte> bytes(length);
            for (std::size_t i = 0; i < length; ++i)
                bytes[i] = std::byte('a' + i % 26);
            // When at equals length no byte is replaced, which covers text of plain ASCII at each
            // length.
            if (at < length)
                bytes[at] = std::byte(0x80 + at % 0x80); // 0x80..0xFF, the euro sign first
            std::u16string expected;
            for (std::byte b : bytes)
                expected.push_back(all[std::to_integer<unsigned char>(b)]);
            std::u16string text(length, u'\0');
            decodeAnsi(bytes, text);
            EXPECT_EQ(text, expected) << "length " << length << ", high byte at " << at;
            std::vector<std::byte> back(length);
            encodeAnsi(text, back);
            EXPECT_EQ(back, bytes) << "length " << length << ", high byte at " << at;
        }
    }
}

TEST(CodePage, MapsTheWindows1252Characters)
{
    const std::u16string decoded = decodedByteValues();
    EXPECT_EQ(decoded[0x41], u'A');
    EXPECT_EQ(decoded[0x7F], u'\u007F');
    EXPECT_EQ(decoded[0x80], u'\u20AC');
    EXPECT_EQ(decoded[0x9F], u'\u0178');
    EXPECT_EQ(decoded[0xA0], u'\u00A0');
    EXPECT_EQ(decoded[0xE9], u'\u00E9');
    // Windows-1252 assigns these five bytes no character. They decode to the control character of
    // the same number, which lets them survive a round trip.
    for (unsigned char undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(decoded[undefined], char16_t(undefined));
    EXPECT_EQ(encodeAnsiChar(u'\u20AC'), 0x80);
    EXPECT_EQ(encodeAnsiChar(u'\u0080'), std::nullopt); // the C1 control where the euro sign sits
    EXPECT_EQ(encodeAnsiChar(u'\u0416'), std::nullopt);
    EXPECT_EQ(encodeAnsiChar(char16_t(0xD83D)), std::nullopt); // half of a surrogate pair

    std::array<std::byte, 3> out{};
    encodeAnsi(u"a\u4E2Db", out);
    EXPECT_EQ(out[1], std::byte('?'));
    // The character that has no byte stands at index 17, behind a longer stretch of ASCII. Its
    // neighbours are checked too, since the replacement must neither spread nor shift them.
    std::array<std::byte, 20> longer{};
    encodeAnsi(u"abcdefghijklmnopq\u4E2Dst", longer);
    EXPECT_EQ(longer[16], std::byte('q'));
    EXPECT_EQ(longer[17], std::byte('?'));
    EXPECT_EQ(longer[18], std::byte('s'));
}

} // namespace
