#include "scratchdir.h"
#include "toolrun.h"

#include "codepage.h"
#include "exports.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <span>
#include <string_view>

using zrvtest::entriesOf;
using zrvtest::inDir;
using zrvtest::labelOf;
using zrvtest::readAll;
using zrvtest::record;
using zrvtest::runTool;
using zrvtest::ScratchDir;
using zrvtest::ToolCase;
using zrvtest::writeAll;

namespace {

// CSV's byte-order mark, on Windows only.
const std::string kCsvStart = zrv::tool::kCsvMarkedByDefault ? "\xEF\xBB\xBF" : "";

// Values wrap modulo 256, so bytesFrom(225, 45) yields 225 to 255 and then 0 to 13. A negative
// start would not wrap the same way, since % keeps the sign.
std::string bytesFrom(int first, std::size_t count, int step = 1)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(char((first + int(i) * step) % 256));
    return bytes;
}

// Every byte value, 45 to a record, in the description and the value only.
std::string allBytesInHiddenFields()
{
    std::string file;
    // Starts at 0, 45, 90, 135, 180 and 225, which makes six records. The last one wraps round to
    // 13, so the low values occur twice and no value is left out.
    for (int first = 0; first < 256; first += 45) {
        const std::string hidden = bytesFrom(first, 45);
        // The 45 bytes are cut as 30 and 15, the exact widths of description and value, so these
        // fields get no filling blanks. Name and addresses stay readable.
        file += record("Hidden " + std::to_string(first), hidden.substr(0, 30), hidden.substr(30), "shown");
    }
    return file;
}

// One input file for the round trip. The stream operator makes googletest print the label of a
// failing case instead of a dump of the object's bytes.
struct RoundTripCase {
    const char *label;
    std::string bytes;
    friend std::ostream &operator<<(std::ostream &os, const RoundTripCase &c) { return os << c.label; }
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Exports a file, imports the JSON into a second file and requires the two files to be identical.
// Comparing bytes rather than fields also covers what a field comparison would miss, such as the
// filling, the length of a partial last record and an empty file.
TEST_P(RoundTrip, ExportThenImportGivesTheSameBytes)
{
    ScratchDir dir;
    writeAll(dir.file("in.dll"), GetParam().bytes);
    const auto exported = runTool({"export", dir.file("in.dll")});
    // ASSERT rather than EXPECT: after a failed export there is no JSON worth importing, and the
    // later failures would only hide the tool's own message.
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    // Without -o the export goes to standard output, so the test itself saves it for the import.
    writeAll(dir.file("in.json"), exported.out);

    const auto imported = runTool({"import", dir.file("in.json"), "-o", dir.file("out.dll")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(readAll(dir.file("out.dll")), GetParam().bytes);
    // Exporting the imported file again must give the same JSON, which shows that nothing in the
    // text depends on which of the two files it came from.
    EXPECT_EQ(runTool({"export", dir.file("out.dll")}).out, exported.out);
    // Two files written by the test and one by the import; a temporary file or journal left behind
    // would show up as an extra name.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"in.dll", "in.json", "out.dll"}));
}

// The sizes pick out the edges. bytesFrom(3, 3 * 175, 7) is three whole records without help from
// record(), and since 7 shares no factor with 256, the first 256 of its 525 bytes already take
// every value. "Tail" leaves 4 bytes after a whole record, and "Name" with 40 blanks leaves 44,
// whose blanks must come back although they look like filling. 174 bytes is the longest partial
// record. Labels become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Files, RoundTrip,
    testing::Values(RoundTripCase{"Empty", ""},
                    RoundTripCase{"OneRecord", record("Doom", "", "", "0x00401000 health")},
                    RoundTripCase{"LineBreaks", record("Quake", "", "", "a\r\nb\r\n\r\nc\nd\re\r\n")
                                                    + record("Ends in a break", "", "", "x\r\n")},
                    RoundTripCase{"LeadingBlanksAndBlankRecords",
                                  record("  lead", "   x", " 1", " x  y ") + record("") + record(std::string(30, ' '))},
                    RoundTripCase{"FieldsFullOfTwoAndThreeByteCharacters",
                                  record(std::string(30, '\xE9'), std::string(30, '\x9F'), std::string(15, '\x81'),
                                         std::string(100, '\x80'))},
                    RoundTripCase{"AllByteValuesInTheHiddenFields", allBytesInHiddenFields()},
                    RoundTripCase{"AllByteValuesInEveryField", bytesFrom(3, 3 * 175, 7)},
                    RoundTripCase{"PartialRecordTheProgramDoesNotCount", record("Whole") + "Tail"},
                    RoundTripCase{"PartialRecordTheProgramCounts", record("Whole") + bytesFrom(0x80, 100)},
                    RoundTripCase{"PartialRecordEndingInBlanks", record("Whole") + "Name" + std::string(40, ' ')},
                    RoundTripCase{"OnlyOneByte", "x"},
                    RoundTripCase{"OneByteShortOfARecord", std::string(174, '\xFF')}),
    labelOf<RoundTripCase>);

TEST(Export, JsonCarriesTheCodePagesCharactersAndThePartialLength)
{
    ScratchDir dir;
    // The string_view carries its length because a plain literal would end at the zero byte.
    // "Part" adds 4 bytes after the whole record, hence the length of 4 in the second object; the
    // whole record gets no length.
    writeAll(dir.file(), record("\x80uro \x81\x9F", "\xE9t\xE9", std::string_view("\x00\x7F", 2), "a\r\n\"b\"\\") + "Part");
    const auto r = runTool({"export", dir.file()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Byte 0x80 becomes U+20AC and 0x9F becomes U+0178, while 0x81, which has no character in
    // Windows-1252, passes through as U+0081. 0x7F stays raw because JSON demands escapes only
    // below 0x20.
    EXPECT_EQ(r.out, "[\n"
                     "  {\"name\":\"\u20ACuro \u0081\u0178\",\"description\":\"\u00E9t\u00E9\",\"value\":\"\\u0000\x7F\","
                     "\"addresses\":\"a\\r\\n\\\"b\\\"\\\\\"},\n"
                     "  {\"name\":\"Part\",\"description\":\"\",\"value\":\"\",\"addresses\":\"\",\"length\":4}\n"
                     "]\n");
}

TEST(Import, StoresHandWrittenUnicodeAsItsCodePageBytes)
{
    ScratchDir dir;
    writeAll(dir.file("in.json"), R"([{"name": "Caf\u00e9 \u20ac", "value": "7", "description": "\u0161\u0178",)"
                                  "\"addresses\": \"\xC5\x93\\r\\n\"}]");
    const auto r = runTool({"import", dir.file("in.json"), "-o", dir.file()});
    ASSERT_EQ(r.status, 0) << r.err;
    // U+20AC is stored as 0x80, U+0161 as 0x9A, U+0178 as 0x9F and U+0153 as 0x9C: one byte for
    // each character, whatever its length in UTF-8.
    EXPECT_EQ(readAll(dir.file()), record("Caf\xE9 \x80", "\x9A\x9F", "7", "\x9C\r\n"));
}

// text: the whole output.
class Formats : public testing::TestWithParam<ToolCase> {};

// Two whole records and a partial one of 40 bytes.
TEST_P(Formats, WriteEveryRecordAsDocumented)
{
    ScratchDir dir;
    // The 40 bytes cover the 30 of the name and the first 10 of the description, so value and
    // addresses are absent from the file and must come out empty.
    writeAll(dir.file(), record("  Doom ", "shooter, \"classic\"", "12", "0x0040 health\r\n0x0050 ammo")
                             + record("Quake", "", "", "first\nsecond") + record("Caf\xE9", "x").substr(0, 40));
    // The argument lists are fixed before a scratch directory exists, so they say DIR and inDir
    // puts in the real path.
    const auto r = runTool(inDir(GetParam().args, dir.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, Formats,
    testing::Values(ToolCase{"List", {"list", "DIR/ZRV32.dll"},
                               "1  Doom   0x0040 health\n"
                               "2  Quake  first\n"
                               "3  Caf\u00E9\n"},
                    ToolCase{"Csv", {"export", "DIR/ZRV32.dll", "--format", "csv"},
                               kCsvStart + "name,description,value,addresses\r\n"
                               "  Doom,\"shooter, \"\"classic\"\"\",12,\"0x0040 health\r\n0x0050 ammo\"\r\n"
                               "Quake,,,\"first\nsecond\"\r\n"
                               "Caf\u00E9,x,,\r\n"},
                    ToolCase{"Text", {"export", "--format=text", "DIR/ZRV32.dll"},
                               "Record 1 of 3\nName:   Doom\nDescription: shooter, \"classic\"\nValue: 12\n"
                               "Addresses: 0x0040 health\\r\\n0x0050 ammo\n"
                               "\nRecord 2 of 3\nName: Quake\nDescription:\nValue:\nAddresses: first\\nsecond\n"
                               "\nRecord 3 of 3 (partial: the file holds 40 of its 175 bytes)\n"
                               "Name: Caf\u00E9\nDescription: x\nValue:\nAddresses:\n"}),
    labelOf<ToolCase>);

// A name written by other means than the program, made to look like more
// lines of the report, and a terminal's escape and command bytes.
TEST(Reports, ShowControlCharactersSoThatNoRecordMakesALineOfItsOwn)
{
    ScratchDir dir;
    // The lengths 15 and 21 count the embedded zero bytes, at which a plain literal would be cut
    // off. Change them together with the text.
    writeAll(dir.file(), record(std::string_view("x\nValue: 1\r\0\\\x1B\x9D", 15), "a\tb", "\x7F",
                                std::string_view("0x10\0y\r\nRecord 2 of 2", 21)));
    // The backslash is doubled too, so a typed backslash and n cannot be mistaken for a shown line
    // break. The addresses stop at their first line break, but the zero byte before it does not
    // end them.
    EXPECT_EQ(runTool({"list", dir.file()}).out, "1  x\\nValue: 1\\r\\0\\\\\\x1B\\x9D  0x10\\0y\n");
    EXPECT_EQ(runTool({"export", dir.file(), "--format", "text"}).out,
              "Record 1 of 1\nName: x\\nValue: 1\\r\\0\\\\\\x1B\\x9D\nDescription: a\\tb\nValue: \\x7F\n"
              "Addresses: 0x10\\0y\\r\\nRecord 2 of 2\n");
}

// The reference: JSON's escapes for '"', '\', the named control characters
// and \u00xx for the other ones below 0x20, every other character as UTF-8.
std::string jsonText(std::string_view bytes)
{
    std::string out;
    // Unsigned matters here: as a signed char, 0xE9 would be negative and fall into the branch for
    // values below 0x20.
    for (unsigned char b : bytes) {
        const char *named = b == '"' ? "\\\"" : b == '\\' ? "\\\\" : b == '\b' ? "\\b" : b == '\f' ? "\\f"
                            : b == '\n' ? "\\n" : b == '\r' ? "\\r" : b == '\t' ? "\\t" : nullptr;
        char code[8];
        if (named) {
            out += named;
        } else if (b < 0x20) {
            std::snprintf(code, sizeof code, "\\u%04x", b);
            out += code;
        } else {
            char16_t c = 0;
            const std::byte one{b};
            // One byte of the code page gives one UTF-16 unit, so a span of one is enough. Byte
            // 0x80 becomes U+20AC and then three bytes of UTF-8.
            zrv::decodeAnsi(std::span(&one, 1), std::span(&c, 1));
            out += zrv::toUtf8(std::u16string_view(&c, 1));
        }
    }
    return out;
}

TEST(Export, JsonEscapesEveryByteValueAsJsonDoes)
{
    ScratchDir dir;
    std::string file;
    std::string expected = "[\n";
    // Starts at 0, 99 and 198, and the third record wraps past 255 to 38. With the closing bar, 99
    // bytes fill the 100 of the addresses exactly.
    for (int first = 0; first < 256; first += 99) {
        // Ends in a byte other than a blank, so that all of it is text.
        std::string addresses = bytesFrom(first, 99) + "|";
        file += record("", "", "", addresses);
        // The comma depends on whether another round follows: 99 + 99 is below 256, but 198 + 99
        // is not, so the third object ends without one.
        expected += std::string("  {\"name\":\"\",\"description\":\"\",\"value\":\"\",\"addresses\":\"") + jsonText(addresses)
                    + "\"}" + (first + 99 < 256 ? ",\n" : "\n");
    }
    writeAll(dir.file(), file);
    EXPECT_EQ(runTool({"export", dir.file()}).out, expected + "]\n");
}

// A field and the two cells it may become. Both cells are written with whatever quotes CSV needs,
// so the test can paste them into a row unchanged.
struct CsvCase {
    const char *label;
    std::string addresses; // the field tried, as the file holds it
    std::string guarded;   // its CSV cell
    std::string exact;     // its CSV cell with --exact
    friend std::ostream &operator<<(std::ostream &os, const CsvCase &c) { return os << c.label; }
};

class CsvCell : public testing::TestWithParam<CsvCase> {};

// The field is tried in the name, which comes first in a row, and in the
// addresses, which come last.
TEST_P(CsvCell, IsGuardedAgainstFormulasUnlessExactIsAsked)
{
    ScratchDir dir;
    writeAll(dir.file(), record(GetParam().addresses, "d", "", GetParam().addresses));
    const std::string header = kCsvStart + "name,description,value,addresses\r\n";
    EXPECT_EQ(runTool({"export", dir.file(), "--format", "csv"}).out,
              header + GetParam().guarded + ",d,," + GetParam().guarded + "\r\n");
    EXPECT_EQ(runTool({"export", dir.file(), "--format", "csv", "--exact"}).out,
              header + GetParam().exact + ",d,," + GetParam().exact + "\r\n");
}

// A first character of =, +, -, @, tab or carriage return gets an apostrophe before it and quotes
// around the cell. With --exact the usual CSV quoting remains: the field ="a",b becomes
// "=""a"",b", and a carriage return still needs quotes while a tab does not. A blank before the
// sign, or a sign further in, leaves the cell unguarded.
INSTANTIATE_TEST_SUITE_P(
    Fields, CsvCell,
    testing::Values(CsvCase{"Equals", "=1+2", "\"'=1+2\"", "=1+2"}, CsvCase{"Plus", "+1", "\"'+1\"", "+1"},
                    CsvCase{"Minus", "-1", "\"'-1\"", "-1"}, CsvCase{"At", "@SUM(A1)", "\"'@SUM(A1)\"", "@SUM(A1)"},
                    CsvCase{"Tab", "\tx", "\"'\tx\"", "\tx"}, CsvCase{"CarriageReturn", "\rx", "\"'\rx\"", "\"\rx\""},
                    CsvCase{"FormulaWithQuotesAndComma", "=\"a\",b", "\"'=\"\"a\"\",b\"", "\"=\"\"a\"\",b\""},
                    CsvCase{"BlankFirst", " =1", " =1", " =1"}, CsvCase{"SignInside", "a=b-c", "a=b-c", "a=b-c"}),
    labelOf<CsvCase>);

struct Refusal {
    const char *label;
    std::string json;
    std::string message; // after "zrvtool: import: FILE: "
    friend std::ostream &operator<<(std::ostream &os, const Refusal &c) { return os << c.label; }
};

// Builds one JSON object. The name is pasted in without escaping, which lets a case pass broken
// UTF-8 but means that a quote or backslash would change the JSON itself. Passing rest replaces
// all the other members, so a case can drop, misspell or repeat one.
std::string fields(const std::string &name, const std::string &rest = R"("description": "", "value": "", "addresses": "")")
{
    return "{\"name\": \"" + name + "\", " + rest + "}";
}

// Needed for texts of several bytes, such as the euro sign, since std::string can repeat only a
// single char.
std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class ImportRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ImportRefusal, NamesTheRecordAndTheFieldAndWritesNothing)
{
    ScratchDir dir;
    writeAll(dir.file("in.json"), GetParam().json);
    const auto r = runTool({"import", dir.file("in.json"), "-o", dir.file()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string prefix = "zrvtool: import: " + dir.file("in.json") + ": ";
    // Compares just the beginning, because a case may stop where the parser's own wording and
    // column follow. substr stops at the end of a shorter message, which then fails the
    // comparison.
    EXPECT_EQ(r.err.substr(0, prefix.size() + GetParam().message.size()), prefix + GetParam().message) << r.err;
    // The input is still the only file: a refused import leaves neither an output nor a
    // half-written temporary one, even when the bad record comes after 2000 good ones.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"in.json"});
}

// Limits and positions count characters: 101 euro signs are 303 bytes but are reported as 101, and
// U+1F600 is character 1 although it takes two UTF-16 units. A length of 30 covers exactly the
// name, so the "x" of the description would lie in byte 31. The very long name has 3 << 20, or
// 3145728, bytes against the limit of 1048576.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ImportRefusal,
    testing::Values(
        Refusal{"Malformed", "[" + fields("a") + ",", "not valid JSON: parse error at line 1, column"},
        Refusal{"BrokenUtf8", "[" + fields("\xC3(") + "]", "not valid JSON: parse error"},
        Refusal{"NotAList", fields("a"), "expected a list of records"},
        Refusal{"RecordNotAnObject", "[" + fields("a") + ", \"b\"]", "record 2: expected an object"},
        Refusal{"MissingField", "[" + fields("a", R"("description": "", "addresses": "")") + "]",
                "record 1: field \"value\": missing"},
        Refusal{"FieldNotText", "[" + fields("a", R"("description": "", "value": 12, "addresses": "")") + "]",
                "record 1: field \"value\": expected text"},
        Refusal{"UnknownField", "[" + fields("a", R"("description": "", "value": "", "adresses": "")") + "]",
                "record 1: field \"adresses\": not a field of a record"},
        Refusal{"NameTooLong", "[" + fields("a") + ", " + fields(std::string(31, 'n')) + "]",
                "record 2: field \"name\": 31 characters, more than the 30 the field holds"},
        Refusal{"AddressesTooLongInCharactersNotBytes",
                "[" + fields("a", "\"description\": \"\", \"value\": \"\", \"addresses\": \"" + repeat("\xE2\x82\xAC", 101) + "\"") + "]",
                "record 1: field \"addresses\": 101 characters, more than the 100 the field holds"},
        Refusal{"CharacterOutsideTheCodePage", "[" + fields("a", R"("description": "ab\u4e2d", "value": "", "addresses": "")") + "]",
                "record 1: field \"description\": character 3, U+4E2D, cannot be stored in Windows-1252"},
        Refusal{"CharacterOutsideTheBasicPlane", "[" + fields("\xF0\x9F\x98\x80") + "]",
                "record 1: field \"name\": character 1, U+1F600, cannot be stored in Windows-1252"},
        Refusal{"LengthOnAnEarlierRecord",
                "[" + fields("a", R"("description": "", "value": "", "addresses": "", "length": 4)") + ", " + fields("b") + "]",
                "record 1: field \"length\": only the last record can be partial"},
        Refusal{"LengthZero", "[" + fields("a", R"("description": "", "value": "", "addresses": "", "length": 0)") + "]",
                "record 1: field \"length\": expected a whole number of bytes from 1 to 175"},
        Refusal{"LengthPastARecord", "[" + fields("a", R"("description": "", "value": "", "addresses": "", "length": 176)") + "]",
                "record 1: field \"length\": expected a whole number of bytes from 1 to 175"},
        Refusal{"LengthAsText", "[" + fields("a", R"("description": "", "value": "", "addresses": "", "length": "4")") + "]",
                "record 1: field \"length\": expected a whole number of bytes from 1 to 175"},
        // Far more than one write's worth of records before it.
        Refusal{"BadRecordAfterThousands", "[" + repeat(fields("a") + ", ", 2000) + fields(std::string(31, 'n')) + "]",
                "record 2001: field \"name\": 31 characters, more than the 30 the field holds"},
        // Refused before the parser holds all of it.
        Refusal{"ValueFarLongerThanAnyField", "[" + fields(std::string(3 << 20, 'n')) + "]",
                "record 1: a value of more than 1048576 bytes, far more than any field holds"},
        Refusal{"RepeatedField", "[" + fields("a") + ", " + fields("g", R"("name": "h", "description": "", "value": "", "addresses": "")") + "]",
                "record 2: field \"name\": given more than once"},
        Refusal{"RepeatedLength",
                "[" + fields("a", R"("description": "", "value": "", "addresses": "", "length": 4, "length": 4)") + "]",
                "record 1: field \"length\": given more than once"},
        Refusal{"TextPastThePartialLength",
                "[" + fields("a", R"("description": "x", "value": "", "addresses": "", "length": 30)") + "]",
                "record 1: field \"description\": text past the 30 bytes the file holds of this partial record"}),
    labelOf<Refusal>);

TEST(Import, MissingJsonFileIsBadInput)
{
    ScratchDir dir;
    const auto r = runTool({"import", dir.file("none.json"), "-o", dir.file()});
    EXPECT_EQ(r.status, 1);
    // The whole message is compared here, so nothing may follow the reason but the line break.
    EXPECT_EQ(r.err, "zrvtool: import: " + dir.file("none.json") + ": " + zrvtest::nativeReason(zrvtest::kNoSuchFile) + "\n");
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

} // namespace
