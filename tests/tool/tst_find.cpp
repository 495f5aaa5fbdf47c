// zrvtool find: the records whose name or addresses hold a text, capitals or not.
#include "scratchdir.h"
#include "toolrun.h"

#include <gtest/gtest.h>

#include <string>

using zrvtest::labelOf;
using zrvtest::record;
using zrvtest::ScratchDir;
using zrvtest::ToolCase;
using zrvtest::writeAll;

namespace {

// Names and addresses in Windows-1252 bytes: \xC4 is Ä, \xE4 ä, \x8A Š, \x9A š.
std::string notebook()
{
    // Only Sonic's description holds "zelda", so a search that looked there would list record 2 as
    // well. The literal is split before CORE because C is a hex digit and would be read as part of
    // \x8A.
    return record("ZELDA", "", "", "0x100 health\r\n0x200 rupees") + record("Sonic", "zelda in here", "")
           + record("J\xC4GER", "", "", "0x300") + record("Stra\x9A", "", "", "0x400 \x8A" "CORE")
           + record("Doom", "", "", "");
}

// text: the listing expected.
class Find : public testing::TestWithParam<ToolCase> {};

TEST_P(Find, ListsTheMatchingRecordsUnderTheirNumbers)
{
    ScratchDir dir;
    writeAll(dir.file("n.dll"), notebook());
    auto args = GetParam().args;
    // The file goes last, after the text, so the case with "--" has both "-1" and the file name
    // behind it.
    args.push_back(dir.file("n.dll"));
    const auto r = zrvtest::runTool(args);
    // Finding nothing is no failure: the status stays 0 and the listing is empty.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().text);
    EXPECT_EQ(r.err, "");
}

// A match prints the same line as the list command, so RUPEES, found in the second line, still
// shows "0x100 health". "Doom " finds nothing although blanks follow the name in the file, since
// filling is not text. U+2603 has no byte in Windows-1252 and simply matches no record.
INSTANTIATE_TEST_SUITE_P(
    Texts, Find,
    testing::Values(ToolCase{"NameInOtherCase", {"find", "zelda"}, "1  ZELDA  0x100 health\n"},
                    ToolCase{"AddressesPastTheFirstLine", {"find", "RUPEES"}, "1  ZELDA  0x100 health\n"},
                    ToolCase{"AcrossTheLineBreak", {"find", "health\r\n0x2"}, "1  ZELDA  0x100 health\n"},
                    ToolCase{"SeveralRecords", {"find", "0x"},
                             "1  ZELDA  0x100 health\n3  J\xC3\x84GER  0x300\n4  Stra\xC5\xA1  0x400 \xC5\xA0" "CORE\n"},
                    ToolCase{"AccentedCapitalBySmall", {"find", "j\xC3\xA4ger"}, "3  J\xC3\x84GER  0x300\n"},
                    ToolCase{"CaronSmallByCapital", {"find", "STRA\xC5\xA0"}, "4  Stra\xC5\xA1  0x400 \xC5\xA0" "CORE\n"},
                    ToolCase{"CaronCapitalBySmall", {"find", "\xC5\xA1" "core"}, "4  Stra\xC5\xA1  0x400 \xC5\xA0" "CORE\n"},
                    ToolCase{"DescriptionIsNotSearched", {"find", "in here"}, ""},
                    ToolCase{"FillingBlanksAreNotText", {"find", "Doom "}, ""},
                    ToolCase{"OutsideTheCodePage", {"find", "\xE2\x98\x83"}, ""},
                    ToolCase{"TextStartingWithADash", {"find", "--", "-1"}, ""}),
    labelOf<ToolCase>);

class FindUsage : public testing::TestWithParam<ToolCase> {};

TEST_P(FindUsage, IsRefused)
{
    // No file is named in these cases, yet the complaint must be about the text, so the text has
    // to be checked first.
    const auto r = zrvtest::runTool(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at the start, so more output may follow
    // the expected line.
    EXPECT_EQ(r.err.rfind(GetParam().text, 0), 0u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, FindUsage,
    testing::Values(ToolCase{"NoText", {"find"}, "zrvtool: find: the text to find is missing\n"},
                    ToolCase{"EmptyText", {"find", ""}, "zrvtool: find: the text to find is empty\n"},
                    ToolCase{"NotUtf8", {"find", "\xFF"}, "zrvtool: find: the text to find is not UTF-8\n"}),
    labelOf<ToolCase>);

} // namespace
