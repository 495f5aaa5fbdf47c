/*
 * Checks the way from a cheat table to a notebook record and back: readCheatTable turns XML into
 * entries, recordFromTable puts them into a record, writeCheatTable makes XML of a record again,
 * and expat judges whether that XML is well-formed. Some tests call these functions directly;
 * others run zrvtool inside the test process and compare its status, its two output streams and
 * the files left in a fresh directory. Table-driven tests run once per row and are named after the
 * row's label. Many expected values are line numbers inside the XML strings, so a line added to a
 * table shifts the numbers in its row.
 */
#include "scratchdir.h"
#include "toolrun.h"

#include "cheattable.h"
#include "inputerror.h"
#include "textops.h"
#include "utf8.h"
#include "zapis.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using zrv::tool::CheatTable;
using zrv::tool::TableEntry;
using zrvtest::entriesOf;
using zrvtest::labelOf;
using zrvtest::readAll;
using zrvtest::record;
using zrvtest::runTool;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace zrv::tool {
// For the failure messages of the comparisons below.
void PrintTo(const TableEntry &e, std::ostream *os)
{
    *os << '{' << e.address << " |";
    // Offsets print in the order the entry holds them, the first step from the base first, so the
    // HP chain of kPointerTable shows as {"rpg.exe"+01D6B3C8 | 368 130 | HP}. An entry without
    // offsets shows nothing between the two bars.
    for (const std::string &o : e.offsets)
        *os << ' ' << o;
    *os << " | " << e.description << '}';
}
} // namespace zrv::tool

namespace {

// What a strict XML 1.0 parser (expat) says of a document: nothing when it is
// well-formed. Every table the export writes must pass it.
std::string xmlFault(const std::string &xml)
{
    // Naming the encoding here overrides whatever the document declares, so text that is not UTF-8
    // is a fault even when the declaration names another encoding. The final argument 1 tells
    // expat that this buffer is the whole document; without it an element still open at the end
    // would pass unnoticed.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    std::string fault;
    if (XML_Parse(parser, xml.data(), int(xml.size()), 1) != XML_STATUS_OK) {
        fault = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": "
                + XML_ErrorString(XML_GetErrorCode(parser));
    }
    // The line number and error code are read from the parser, so it may be freed only after the
    // fault text has been put together.
    XML_ParserFree(parser);
    return fault;
}

// Tables shaped like the ones people share: two plain entries (one
// description quoted, one not, hex in either case) among the elements an
// editor writes around them.
constexpr const char *kPlainTable = R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable CheatEngineTableVersion="42">
  <CheatEntries>
    <CheatEntry>
      <ID>0</ID>
      <Description>"Gold"</Description>
      <LastState Value="1500" RealAddress="00B08814"/>
      <ShowAsSigned>0</ShowAsSigned>
      <VariableType>4 Bytes</VariableType>
      <Address>00B08814</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>1</ID>
      <Description>Wood</Description>
      <Options moAllowManualCollapseAndExpand="1"/>
      <VariableType>Float</VariableType>
      <Address>b08820</Address>
      <Hotkeys>
        <Hotkey>
          <Action>Set Value</Action>
          <Keys><Key>112</Key></Keys>
          <Value>9999</Value>
          <ID>0</ID>
        </Hotkey>
      </Hotkeys>
    </CheatEntry>
  </CheatEntries>
  <UserdefinedSymbols/>
</CheatTable>
)";

// Two chains that share their start (so their last <Offset>), a module
// unquoted, and no declaration or version.
constexpr const char *kPointerTable = R"(<CheatTable>
  <CheatEntries>
    <CheatEntry>
      <ID>3</ID>
      <Description>"HP"</Description>
      <ShowAsHex>1</ShowAsHex>
      <VariableType>4 Bytes</VariableType>
      <Address>"rpg.exe"+01D6B3C8</Address>
      <Offsets>
        <Offset>130</Offset>
        <Offset>368</Offset>
      </Offsets>
    </CheatEntry>
    <CheatEntry>
      <ID>4</ID>
      <Description>"MP"</Description>
      <VariableType>4 Bytes</VariableType>
      <Address>"rpg.exe"+01D6B3C8</Address>
      <Offsets>
        <Offset>134</Offset>
        <Offset>368</Offset>
      </Offsets>
    </CheatEntry>
    <CheatEntry>
      <ID>5</ID>
      <Description>"Run"</Description>
      <VariableType>Float</VariableType>
      <Address>Rpg.exe+6F9FAC</Address>
      <Offsets><Offset>1C</Offset></Offsets>
    </CheatEntry>
  </CheatEntries>
</CheatTable>
)";

// Groups in groups, an address entry under a script, scripts (one as CDATA),
// an entry without an address, cheat codes, a Lua script and comments.
constexpr const char *kGroupTable = R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable CheatEngineTableVersion="45">
  <CheatEntries>
    <CheatEntry>
      <ID>10</ID>
      <Description>"Player"</Description>
      <Options moHideChildren="1"/>
      <GroupHeader>1</GroupHeader>
      <CheatEntries>
        <CheatEntry>
          <ID>11</ID>
          <Description>"XP"</Description>
          <VariableType>4 Bytes</VariableType>
          <Address>00C0FFEE</Address>
        </CheatEntry>
        <CheatEntry>
          <ID>12</ID>
          <Description>"Inventory"</Description>
          <GroupHeader>1</GroupHeader>
          <CheatEntries>
            <CheatEntry>
              <ID>13</ID>
              <Description>"Potions"</Description>
              <VariableType>2 Bytes</VariableType>
              <Address>00C0FFF2</Address>
            </CheatEntry>
          </CheatEntries>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
    <CheatEntry>
      <ID>20</ID>
      <Description>"Infinite ammo"</Description>
      <VariableType>Auto Assembler Script</VariableType>
      <AssemblerScript><![CDATA[[ENABLE]
alloc(newmem,64)
label(player_base)
registersymbol(player_base)
[DISABLE]
unregistersymbol(player_base)
]]></AssemblerScript>
      <CheatEntries>
        <CheatEntry>
          <ID>21</ID>
          <Description>"Clip"</Description>
          <VariableType>4 Bytes</VariableType>
          <Address>player_base</Address>
          <Offsets>
            <Offset>10</Offset>
          </Offsets>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
    <CheatEntry>
      <ID>22</ID>
      <Description>"God mode"</Description>
      <AssemblerScript>[ENABLE]
[DISABLE]
</AssemblerScript>
    </CheatEntry>
    <CheatEntry>
      <ID>23</ID>
      <Description>"Read me"</Description>
      <VariableType>4 Bytes</VariableType>
    </CheatEntry>
  </CheatEntries>
  <CheatCodes>
    <CodeEntry>
      <Description>Change of mov [esi+10],eax</Description>
      <AddressString>rpg.exe+1234</AddressString>
    </CodeEntry>
    <CodeEntry>
      <Description>Change of sub eax,1</Description>
      <AddressString>rpg.exe+1240</AddressString>
    </CodeEntry>
  </CheatCodes>
  <UserdefinedSymbols/>
  <LuaScript>-- attach to the game
</LuaScript>
  <Comments>Made for 1.2
Press F1</Comments>
</CheatTable>
)";

// Addresses that are expressions and a symbol, as scripts register them.
constexpr const char *kSymbolTable = R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable CheatEngineTableVersion="31">
  <CheatEntries>
    <CheatEntry>
      <ID>0</ID>
      <Description>"Clip"</Description>
      <VariableType>Byte</VariableType>
      <Address>[clip_offset]+clip-2</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>1</ID>
      <Description>"Base"</Description>
      <VariableType>8 Bytes</VariableType>
      <Address>gamebase</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>2</ID>
      <Description>"Low"</Description>
      <VariableType>Byte</VariableType>
      <Address>FFF</Address>
    </CheatEntry>
  </CheatEntries>
</CheatTable>
)";

// A group with an address, children at offsets from it (one with a child of
// its own, so the offsets add up), as tables of a game's structures are made.
constexpr const char *kRelativeTable = R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable CheatEngineTableVersion="46">
  <CheatEntries>
    <CheatEntry>
      <ID>0</ID>
      <Description>"Player"</Description>
      <Options moHideChildren="1"/>
      <VariableType>4 Bytes</VariableType>
      <Address>"g.exe"+F0A010</Address>
      <GroupHeader>1</GroupHeader>
      <CheatEntries>
        <CheatEntry>
          <ID>1</ID>
          <Description>"HP"</Description>
          <VariableType>Float</VariableType>
          <Address>+d8</Address>
        </CheatEntry>
        <CheatEntry>
          <ID>2</ID>
          <Description>"Bag"</Description>
          <VariableType>4 Bytes</VariableType>
          <Address>+21C58</Address>
          <CheatEntries>
            <CheatEntry>
              <ID>3</ID>
              <Description>"Gold"</Description>
              <VariableType>4 Bytes</VariableType>
              <Address>+10</Address>
            </CheatEntry>
          </CheatEntries>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
  </CheatEntries>
</CheatTable>
)";

// Children of a pointer (in its last step, one before it) and of a symbol a
// script registers (which stays a symbol, nested offsets added).
constexpr const char *kRelativeChainTable = R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable CheatEngineTableVersion="52">
  <CheatEntries>
    <CheatEntry>
      <ID>5</ID>
      <Description>"R"</Description>
      <VariableType>4 Bytes</VariableType>
      <Address>B08814</Address>
      <Offsets>
        <Offset>1C</Offset>
      </Offsets>
      <CheatEntries>
        <CheatEntry>
          <ID>6</ID>
          <Description>"S"</Description>
          <VariableType>4 Bytes</VariableType>
          <Address>+8</Address>
        </CheatEntry>
        <CheatEntry>
          <ID>7</ID>
          <Description>"J"</Description>
          <VariableType>4 Bytes</VariableType>
          <Address>-4</Address>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
    <CheatEntry>
      <ID>8</ID>
      <Description>"A"</Description>
      <VariableType>4 Bytes</VariableType>
      <Address>pp</Address>
      <CheatEntries>
        <CheatEntry>
          <ID>9</ID>
          <Description>"C"</Description>
          <VariableType>4 Bytes</VariableType>
          <Address>+d8</Address>
          <CheatEntries>
            <CheatEntry>
              <ID>10</ID>
              <Description>"M"</Description>
              <VariableType>4 Bytes</VariableType>
              <Address>+8</Address>
            </CheatEntry>
          </CheatEntries>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
  </CheatEntries>
</CheatTable>
)";

// Hex written with 0x, in addresses (one past 32 bits, one a module's
// offset) and in offsets.
constexpr const char *kHexTable = R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable CheatEngineTableVersion="18">
  <CheatEntries>
    <CheatEntry>
      <ID>0</ID>
      <Description>"Gold"</Description>
      <VariableType>4 Bytes</VariableType>
      <Address>0x0040B2F0</Address>
    </CheatEntry>
    <CheatEntry>
      <ID>1</ID>
      <Description>"XP"</Description>
      <VariableType>4 Bytes</VariableType>
      <Address>0x1451C2478</Address>
      <Offsets>
        <Offset>0x258</Offset>
        <Offset>0x10</Offset>
      </Offsets>
    </CheatEntry>
    <CheatEntry>
      <ID>2</ID>
      <Description>"Lvl"</Description>
      <VariableType>Byte</VariableType>
      <Address>"g.exe"+0x1F0</Address>
    </CheatEntry>
  </CheatEntries>
</CheatTable>
)";

// One table and what reading it must give. The counts and comments default to none, so a row
// states them only when its table has scripts, cheat codes, entries without an address or a
// comments element.
struct TableCase {
    const char *label;
    const char *xml;
    std::vector<CheatTable::Entry> entries;
    // Counts both <AssemblerScript> and <LuaScript> elements: kGroupTable has two of the first,
    // one of them CDATA in an entry that has children, and one of the second, which makes 3.
    std::size_t scripts = 0;
    std::size_t cheatCodes = 0;
    // A group header without an address is not counted here. In kGroupTable the groups "Player"
    // and "Inventory" and the two script entries have none either, yet the expected count is 1,
    // for "Read me".
    std::size_t withoutAddress = 0;
    std::vector<std::string> comments = {};
    friend std::ostream &operator<<(std::ostream &os, const TableCase &c) { return os << c.label; }
};

// A table lists a chain's last offset first, an entry holds its first step first, so <Offset>130,
// <Offset>368 becomes {"368", "130"}. A relative child gets its parent's address with its own
// offset added in hex: F0A010 + d8 = F0A0E8, and for the nested one F0A010 + 21C58 + 10 = F2BC78.
// Below a pointer the last offset changes instead, 1C + 8 = 24 and 1C - 4 = 18, while the base
// stays. Below a symbol the sums gather behind its name: pp+d8, then pp+e0. A 0x prefix is dropped
// but leading zeros stay.
const TableCase kTables[] = {
    {"Plain", kPlainTable, {{{"00B08814", {}, "Gold"}, 4}, {{"b08820", {}, "Wood"}, 12}}},
    {"PointerChainsSharingAStart",
     kPointerTable,
     {{{"\"rpg.exe\"+01D6B3C8", {"368", "130"}, "HP"}, 3},
      {{"\"rpg.exe\"+01D6B3C8", {"368", "134"}, "MP"}, 14},
      {{"Rpg.exe+6F9FAC", {"1C"}, "Run"}, 24}}},
    {"GroupsScriptsAndCheatCodes",
     kGroupTable,
     {{{"00C0FFEE", {}, "XP"}, 10}, {{"00C0FFF2", {}, "Potions"}, 21}, {{"player_base", {"10"}, "Clip"}, 43}},
     3,
     2,
     1,
     {"Made for 1.2", "Press F1"}},
    {"Symbols",
     kSymbolTable,
     {{{"[clip_offset]+clip-2", {}, "Clip"}, 4}, {{"gamebase", {}, "Base"}, 10}, {{"FFF", {}, "Low"}, 16}}},
    {"RelativeChildren",
     kRelativeTable,
     {{{"\"g.exe\"+F0A010", {}, "Player"}, 4},
      {{"\"g.exe\"+F0A0E8", {}, "HP"}, 12},
      {{"\"g.exe\"+F2BC68", {}, "Bag"}, 18},
      {{"\"g.exe\"+F2BC78", {}, "Gold"}, 24}}},
    {"RelativeToAChainAndASymbol",
     kRelativeChainTable,
     {{{"B08814", {"1C"}, "R"}, 4},
      {{"B08814", {"24"}, "S"}, 13},
      {{"B08814", {"18"}, "J"}, 19},
      {{"pp", {}, "A"}, 27},
      {{"pp+d8", {}, "C"}, 33},
      {{"pp+e0", {}, "M"}, 39}}},
    {"HexWith0x",
     kHexTable,
     {{{"0040B2F0", {}, "Gold"}, 4}, {{"1451C2478", {"10", "258"}, "XP"}, 10}, {{"\"g.exe\"+1F0", {}, "Lvl"}, 20}}},
};

// Shared by the reading test and the round-trip test below, so a row added to kTables runs through
// both and has to suit both; in particular its entries and comments must fit into one record.
class Tables : public testing::TestWithParam<TableCase> {};

// Compares address, offsets, description and line of each entry in document order. Nested entries
// come out flat, each child after its parent.
TEST_P(Tables, AreReadEntryByEntry)
{
    const CheatTable table = zrv::tool::readCheatTable(GetParam().xml);
    // An assertion that ends the test, because the loop below indexes the expected entries by the
    // position in the read ones and would run past their end if the numbers differed.
    ASSERT_EQ(table.entries.size(), GetParam().entries.size());
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        EXPECT_EQ(table.entries[i].entry, GetParam().entries[i].entry) << i;
        EXPECT_EQ(table.entries[i].line, GetParam().entries[i].line) << i;
    }
    EXPECT_EQ(table.scripts, GetParam().scripts);
    EXPECT_EQ(table.cheatCodes, GetParam().cheatCodes);
    EXPECT_EQ(table.withoutAddress, GetParam().withoutAddress);
    // Comments are held as separate lines, so the two-line <Comments> of kGroupTable becomes two
    // strings without a line break in either.
    EXPECT_EQ(table.commentLines, GetParam().comments);
}

// The same pointer table as in kTables, only with a byte order mark in front and CR LF line ends,
// must give the same entry on the same line.
TEST(TableText, MayStartWithAByteOrderMarkAndBreakLinesWithCrLf)
{
    std::string windows = "\xEF\xBB\xBF";
    for (const char *c = kPointerTable; *c; ++c)
        windows += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
    const CheatTable table = zrv::tool::readCheatTable(windows);
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[1].entry, (TableEntry{"\"rpg.exe\"+01D6B3C8", {"368", "134"}, "MP"}));
    EXPECT_EQ(table.entries[1].line, 14u);
}

// "game.exe"+1F0 and game.exe+1F0 are one address; the table written keeps
// the module in quotes, as editors do.
std::string withQuotedModule(const std::string &address)
{
    // Adds quotes only to a bare module name, recognised by a dot before the first plus sign:
    // Rpg.exe+6F9FAC becomes "Rpg.exe"+6F9FAC. pp+d8 stays because pp has no dot,
    // [clip_offset]+clip-2 because it starts with a bracket, and an address without a plus has no
    // module part to quote. The check for an empty address comes first since front() needs a
    // character.
    const auto plus = address.find('+');
    if (address.empty() || address.front() == '"' || address.front() == '[' || plus == std::string::npos
        || address.substr(0, plus).find('.') == std::string::npos)
        return address;
    return '"' + address.substr(0, plus) + '"' + address.substr(plus);
}

// Takes each table through a record and out again: XML, entries, record, XML, entries. Line
// numbers are not compared, because the export lays out its own document and the entries stand on
// other lines there.
TEST_P(Tables, ComeBackWithTheSameEntriesWhenImportedAndExportedAgain)
{
    const CheatTable table = zrv::tool::readCheatTable(GetParam().xml);
    zrv::Zapis z;
    const auto imported = zrv::tool::recordFromTable(table, "Game", z);
    // If an entry or comment did not fit into the record, the second table would lack it and the
    // comparison below would fail for a reason of its own. The test therefore ends here unless
    // everything was taken.
    ASSERT_EQ(imported.leftOut, std::vector<std::string>{});
    std::ostringstream exported;
    zrv::tool::writeCheatTable(z, exported);
    EXPECT_EQ(xmlFault(exported.str()), "") << exported.str();

    const CheatTable again = zrv::tool::readCheatTable(exported.str());
    // The export wraps the entries in a group named after the game. That group has no address, so
    // it must not show up as an entry of its own and the sizes stay equal.
    ASSERT_EQ(again.entries.size(), table.entries.size()) << exported.str();
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        // The one change the round may make to an entry is quoting its module, so the expectation
        // is the first reading with that change applied. Offsets and description must match as
        // they were read.
        TableEntry expected = table.entries[i].entry;
        expected.address = withQuotedModule(expected.address);
        EXPECT_EQ(again.entries[i].entry, expected) << i;
    }
    EXPECT_EQ(again.commentLines, table.commentLines);
}

// One instantiation serves both tests of the suite, giving names such as
// OfOurOwn/Tables.AreReadEntryByEntry/Plain. Labels must stay distinct after labelOf has replaced
// their special characters, or two tests would get the same name.
INSTANTIATE_TEST_SUITE_P(OfOurOwn, Tables, testing::ValuesIn(kTables), labelOf<TableCase>);

// Addresses of a record and what they are after a round through a table.
struct RoundCase {
    const char *label;
    // UTF-8 text of the address field, with CR LF between its lines. It has to fit in the 100
    // characters of that field.
    std::string addresses;
    // Defaults to the member above, which is initialised first, so a row with two values demands
    // that the text comes back unchanged. The order of these two members matters for that.
    std::string back = addresses;
    friend std::ostream &operator<<(std::ostream &os, const RoundCase &c) { return os << c.label; }
};

// Starts from record text, where the suite above starts from XML, and so covers notes, blanks and
// line breaks that no table above contains.
class RecordRound : public testing::TestWithParam<RoundCase> {};

// Exports a record built in memory, reads the XML back into a second record and compares the two
// address fields and names. Nothing touches the disk.
TEST_P(RecordRound, GivesTheSameAddressesBack)
{
    zrv::Zapis z;
    z.assign(zrv::Field::Ime, u"Space Game");
    const auto points = zrv::codePointsOf(GetParam().addresses);
    ASSERT_TRUE(points);
    // Each code point turns into one UTF-16 unit. That holds for characters below U+10000, which
    // includes the accented letters and the euro sign used in these rows.
    z.assign(zrv::Field::Komentar, std::u16string(points->begin(), points->end()));
    std::ostringstream table;
    zrv::tool::writeCheatTable(z, table);
    EXPECT_EQ(xmlFault(table.str()), "") << table.str();

    zrv::Zapis back;
    const auto imported = zrv::tool::recordFromTable(zrv::tool::readCheatTable(table.str()), "Space Game", back);
    EXPECT_EQ(imported.leftOut, std::vector<std::string>{});
    const std::u16string_view addresses = back[zrv::Field::Komentar];
    // The field is padded with blanks to its full width, so trailing blanks are cut before
    // comparing. For a field of blanks only, find_last_not_of gives npos, npos + 1 is 0 and the
    // result is the empty text the row "Empty" expects. A closing CR LF is not blank and survives.
    // A row whose text ends in blanks could not be expressed this way.
    EXPECT_EQ(zrv::toUtf8(addresses.substr(0, addresses.find_last_not_of(u' ') + 1)), GetParam().back)
        << table.str();
    EXPECT_EQ(back[zrv::Field::Ime], z[zrv::Field::Ime]);
}

// Rows with a third value come back in another form: an 8-digit or longer 0x address loses its
// prefix, a bare module gains quotes, and lines that are no table address move behind the entries
// because they travel in the comments. The short 0x1F0 keeps its prefix. Blanks between address
// and text, tabs and DEL survive, and so do lone CR or LF within notes. "FullRecord" fills the
// field exactly: 9 + 49 + 2 + 40 = 100 characters.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordRound,
    testing::Values(
        RoundCase{"ChainPlainAndNote", "\"game.exe\"+01D6B3C8 -> 368 -> 130 health\r\n00B08814 ammo\r\nv1.2 patch"},
        RoundCase{"AddressesOnly", "00B08814 a\r\n00B08818 b\r\n[base]+8 c"},
        RoundCase{"NotesOnly", "remember the boss\r\n\r\nat level 3"},
        RoundCase{"Empty", ""},
        RoundCase{"EndingInALineBreak", "00B08814 a\r\n"},
        RoundCase{"BlankLinesAndBlanks", "00B08814   spaced out\r\n\r\n  indented note"},
        RoundCase{"SymbolAndShortHex", "{player_base} -> 10 clip\r\n0x1F0 low"},
        RoundCase{"WindowsCharacters", "00B08814 \xC3\xA9p\xC3\xA9\xE2\x82\xAC\r\nnot\xC3\xA9"},
        RoundCase{"FullRecord", "00B08814 " + std::string(49, 'x') + "\r\n" + std::string(40, 'n')},
        RoundCase{"Written0xGoesBare", "0x00B08814 hp", "00B08814 hp"},
        RoundCase{"UnquotedModuleGetsQuotes", "Game.exe+10 -> 4 hp", "\"Game.exe\"+10 -> 4 hp"},
        RoundCase{"NotesComeAfterTheAddresses", "level 1\r\n00B08814 hp", "00B08814 hp\r\nlevel 1"},
        RoundCase{"LoneLineBreaksInNotes", "00B08814 a\r\nnote\nwith LF\r\nand\rCR\r\n\n\r"},
        RoundCase{"LoneCrInANote", "00B08814 a\r\nx\ry\r\nz"},
        RoundCase{"TabsAndDel", "00B08814 a\tb\x7F\r\n\tnote"},
        RoundCase{"Written0xInAChain", "0x1451C2478 -> 0x10 -> 258 xp", "1451C2478 -> 10 -> 258 xp"},
        RoundCase{"ModuleOffsetWith0x", "g.exe+0x1F0 lvl", "\"g.exe\"+1F0 lvl"},
        // A table has no address for a signature: it comes back from the comments.
        RoundCase{"SignatureLineAsAComment", "\"game.exe\"[8B 05 ?? ?? ?? ?? 83 C0]@2 -> 10 hp\r\n00B08814 ammo",
                  "00B08814 ammo\r\n\"game.exe\"[8B 05 ?? ?? ?? ?? 83 C0]@2 -> 10 hp"},
        RoundCase{"BrokenSignatureAsAComment", "\"game.exe\"[8B 05 zz] hp\r\nnote"}),
    labelOf<RoundCase>);

// Pins the exported document byte for byte, including indentation, entry numbering and the final
// line break. A deliberate change of the layout has to be made here too.
TEST(TableExport, IsWrittenAsEditorsWriteTables)
{
    ScratchDir dir;
    // The record wanted is the second one, so an export that ignored the choice and took the first
    // would be noticed.
    writeAll(dir.file("a.dll"), record("Other") + record("Space Game", "", "", "\"game.exe\"+01D6B3C8 -> 368 -> 130 health\r\n"
                                                                    "v1.2 patch"));
    // The name is given in another case, with a blank in front and two in the middle, and must
    // still find "Space Game": the search ignores case and surplus blanks.
    const auto r = runTool({"export", dir.file("a.dll"), "--format", "ct", "--name", " space  GAME"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(xmlFault(r.out), "");
    // The game's name becomes a group holding the address entries, the chain's offsets are written
    // last step first (130 before 368), and the line that is no address ends up in <Comments>. The
    // notebook stores no value type, so "4 Bytes" is what an entry gets.
    EXPECT_EQ(r.out, R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable CheatEngineTableVersion="45">
  <CheatEntries>
    <CheatEntry>
      <ID>0</ID>
      <Description>"Space Game"</Description>
      <GroupHeader>1</GroupHeader>
      <CheatEntries>
        <CheatEntry>
          <ID>1</ID>
          <Description>"health"</Description>
          <VariableType>4 Bytes</VariableType>
          <Address>"game.exe"+01D6B3C8</Address>
          <Offsets>
            <Offset>130</Offset>
            <Offset>368</Offset>
          </Offsets>
        </CheatEntry>
      </CheatEntries>
    </CheatEntry>
  </CheatEntries>
  <Comments>v1.2 patch</Comments>
</CheatTable>
)");
    // Choosing by number must give the same document as choosing by name, with the option's value
    // either as a separate argument or after an equals sign.
    EXPECT_EQ(runTool({"export", dir.file("a.dll"), "--format", "ct", "--record", "2"}).out, r.out);
    EXPECT_EQ(runTool({"export", dir.file("a.dll"), "--format=ct", "--record=2"}).out, r.out);
}

// Signature lines go into the comments, and standard error says how many and why.
TEST(TableExport, KeepsSignatureLinesAsCommentsAndSaysSo)
{
    // A signature with the @ and + parts behind its bytes, which makes it 42 characters long. Two
    // signatures, a note and an address still have to fit in the 100 characters of the field; the
    // longest case below takes 84.
    const std::string signature = "\"game.exe\"[8B 05 ?? ?? ?? ?? 83 C0]@2+4 hp";
    const std::string why = ": memory editors resolve signatures only in scripts\n";
    struct Case {
        std::string addresses;
        std::vector<std::string> comments;
        std::string err;
    };
    // The first case has a plain note and must leave standard error empty, so a note alone is not
    // reported. The other two cover the singular and plural wording, and the last one also checks
    // that signatures and notes keep their order among the comments.
    const Case cases[] = {
        {"00B08814 ammo\r\nnote", {"note"}, ""},
        {signature + "\r\n00B08814 ammo", {signature}, "zrvtool: export: record 1: 1 signature line kept as a comment" + why},
        {signature + "\r\nnote\r\n00B08814 ammo\r\n\"a.dll\"[11 22 33] x", {signature, "note", "\"a.dll\"[11 22 33] x"},
         "zrvtool: export: record 1: 2 signature lines kept as comments" + why},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addresses);
        ScratchDir dir;
        writeAll(dir.file("a.dll"), record("Space Game", "", "", c.addresses));
        const auto r = runTool({"export", dir.file("a.dll"), "--format", "ct", "--record", "1"});
        // Keeping signatures as comments is a notice and not a failure: the status stays 0 even
        // where standard error has text.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        const zrv::tool::CheatTable table = zrv::tool::readCheatTable(r.out);
        // The signature line must not be turned into a table entry as well; the plain address is
        // the one entry in each of these tables.
        ASSERT_EQ(table.entries.size(), 1u) << r.out;
        EXPECT_EQ(table.entries[0].entry.address, "00B08814");
        EXPECT_EQ(table.commentLines, c.comments) << r.out;
    }
}

// Tables from strangers that are not read at all.
struct HostileCase {
    const char *label;
    // A function in place of the text itself, so that a document is built when its test runs and
    // not while the tests are being registered. Some of them are many megabytes long.
    std::string (*make)();
    // Follows "zrvtool: import-ct: FILE: " in the error. "DIR/" in it is replaced by the scratch
    // directory, and a row ending in a line break also pins where the message ends.
    std::string message; // part of the error
    friend std::ostream &operator<<(std::ostream &os, const HostileCase &c) { return os << c.label; }
};

// Nine entities, each made of ten references to the one before. Expanded, &lol9; would be 10^9
// copies of "lol", some 3 GB from a file of less than a kilobyte.
std::string billionLaughs()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE CheatTable [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        xml += "<!ENTITY lol" + std::to_string(i) + " \"";
        // For i = 1 the references have no number and point at the base entity "lol"; from i = 2
        // on they point at the entity numbered i - 1.
        for (int k = 0; k < 10; ++k)
            xml += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
        xml += "\">\n";
    }
    return xml + "]>\n<CheatTable><CheatEntries><CheatEntry><Description>&lol9;</Description>"
                 "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>\n";
}

// An entity that stands for the content of a file on the reader's machine. If it were resolved,
// that content would land in a description and from there in the notebook. The document type
// declaration alone is reason enough to refuse the table.
std::string externalEntity()
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE CheatTable [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
           "<CheatTable><CheatEntries><CheatEntry><Description>&secret;</Description>"
           "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>\n";
}

// Well-formed, so nothing but its depth can be the reason for refusing it. Each round opens two
// elements that stay open, which makes 200,000 levels below the first two; code that called itself
// for each level could run out of stack.
std::string deeplyNested()
{
    constexpr int depth = 100000;
    std::string xml = "<CheatTable><CheatEntries>";
    for (int i = 0; i < depth; ++i)
        xml += "<CheatEntry><GroupHeader>1</GroupHeader><CheatEntries>";
    for (int i = 0; i < depth; ++i)
        xml += "</CheatEntries></CheatEntry>";
    return xml + "</CheatEntries></CheatTable>";
}

// As large as a table may be, and nested all the way: a tree of it would
// take some 370 MB.
std::string nestedToTheSizeLimit()
{
    std::string xml = "<CheatTable><CheatEntries>";
    // The test for 3 more bytes stops the text at or just below the limit, so it is refused for
    // its depth and not its size. With a limit of 16 MiB that is about 5.6 million open elements.
    // None of them is closed, so the depth also has to be noticed before the end of the text is
    // reached.
    while (xml.size() + 3 <= zrv::tool::kMaxTableBytes)
        xml += "<a>";
    return xml;
}

// 300,000 entries, none of which fits: relative to a parent there is not.
std::string threeHundredThousandLeftOut()
{
    std::string xml = "<CheatTable><CheatEntries>\n";
    for (int i = 0; i < 300'000; ++i)
        xml += "<CheatEntry><Address>+4</Address></CheatEntry>\n";
    return xml + "</CheatEntries></CheatTable>\n";
}

// 0xC3 announces a two-byte character, but 0x28 is an opening parenthesis and no continuation
// byte.
std::string brokenUtf8()
{
    return "<CheatTable><CheatEntries><CheatEntry><Description>\"h\xC3\x28\"</Description>"
           "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>";
}

// 0xC0 0xBC is a two-byte spelling of "<", a character UTF-8 allows only as the single byte 0x3C.
// A lenient decoder would see markup where a strict check of the bytes sees none.
std::string overlongUtf8()
{
    return "<CheatTable><Comments>\xC0\xBC</Comments></CheatTable>";
}

std::string unclosed()
{
    return "<CheatTable>\n<CheatEntries>\n<CheatEntry>\n</CheatTable>\n";
}

// Well-formed XML with another root element, so the name of the root is what gets it refused.
std::string anotherDocument()
{
    return "<?xml version=\"1.0\"?><html><body/></html>";
}

// What XML 1.0 forbids and pugixml alone would read: a NUL, which would cut
// the description, a control character, and a second root.
std::string nulReference()
{
    return "<CheatTable>\n<CheatEntries><CheatEntry><Description>\"a&#0;b\"</Description>"
           "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>\n";
}

std::string escapeReference()
{
    return "<CheatTable><CheatEntries>\n<CheatEntry>\n<Description>\"ok&#27;]0;pwned&#7;\"</Description>"
           "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>\n";
}

std::string twoRoots()
{
    return "<?xml version=\"1.0\"?>\n<CheatTable/>\n<CheatTable><CheatEntries><CheatEntry><Description>\"x\"</Description>"
           "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>\n";
}

// The parameterised tests run under FromStrangers/HostileTable, which is why the plain TEST cases
// further down can use HostileTable as their suite name without this class as their fixture.
class HostileTable : public testing::TestWithParam<HostileCase> {};

// Runs the import on a file and expects status 1, empty standard output, the right reason on
// standard error and no notebook.
TEST_P(HostileTable, IsRefusedWithNothingWritten)
{
    ScratchDir dir;
    writeAll(dir.file("t.ct"), GetParam().make());
    const auto r = runTool({"import-ct", dir.file("t.ct"), "-o", dir.file("out.dll")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Searches for the message instead of comparing the whole output, since several rows give just
    // the part that matters. On failure at most 4096 bytes are printed.
    EXPECT_NE(r.err.find("zrvtool: import-ct: " + dir.file("t.ct") + ": " + zrvtest::inDir(GetParam().message, dir.path())),
              std::string::npos)
        << r.err.substr(0, 4096);
    // However much a table holds, the refusal is a few lines.
    EXPECT_LT(r.err.size(), 4096u);
    // The table must be the one file left. entriesOf passes over a lock file only when the file it
    // belongs to exists, so a lock left for an out.dll that was never made would show up here as
    // well.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.ct"});
}

INSTANTIATE_TEST_SUITE_P(
    FromStrangers, HostileTable,
    testing::Values(HostileCase{"BillionLaughs", billionLaughs, "it declares a document type"},
                    HostileCase{"ExternalEntity", externalEntity, "it declares a document type"},
                    HostileCase{"NestedAHundredThousandDeep", deeplyNested, "its elements are nested more than 256 deep"},
                    HostileCase{"NestedToTheSizeLimit", nestedToTheSizeLimit,
                                "its elements are nested more than 256 deep, deeper than any cheat table, and it is not read\n"},
                    HostileCase{"ThreeHundredThousandEntriesLeftOut", threeHundredThousandLeftOut,
                                "line 21: \"\" (+4) is relative to its parent, which has no address\n"
                                "zrvtool: import-ct: DIR/t.ct: ... and 299980 more entries and comment lines left out\n"
                                "zrvtool: import-ct: 300000 of the table's entries and comment lines not taken, so "
                                "nothing is written; --fit keeps those that fit\n"},
                    HostileCase{"BrokenUtf8", brokenUtf8, "it is not UTF-8 text"},
                    HostileCase{"OverlongUtf8", overlongUtf8, "it is not UTF-8 text"},
                    HostileCase{"Unclosed", unclosed, "line 4: Start-end tags mismatch"},
                    HostileCase{"NotACheatTable", anotherDocument, "it is not a cheat table: its first element is <html>"},
                    HostileCase{"NulReference", nulReference, "line 2: reference to invalid character number\n"},
                    HostileCase{"EscapeReference", escapeReference, "line 3: reference to invalid character number\n"},
                    HostileCase{"TwoRoots", twoRoots, "line 3: junk after document element\n"}),
    labelOf<HostileCase>);

// What pugixml is given to allocate while a table is read.
class PugixmlAllocations {
public:
    // Saves pugixml's two memory functions before replacing the first, so that the destructor can
    // put them back. They are global to the process, as is the count: use one object at a time,
    // because a second one would set the count to 0 under the first.
    PugixmlAllocations()
        : m_allocate(pugi::get_memory_allocation_function()), m_deallocate(pugi::get_memory_deallocation_function())
    {
        s_bytes = 0;
        // pugixml takes both functions in one call, so the current deallocation function is handed
        // back unchanged.
        pugi::set_memory_management_functions(&counted, m_deallocate);
    }
    ~PugixmlAllocations() { pugi::set_memory_management_functions(m_allocate, m_deallocate); }
    PugixmlAllocations(const PugixmlAllocations &) = delete;
    PugixmlAllocations &operator=(const PugixmlAllocations &) = delete;

    // The sum of the sizes requested since the object was made. Freed memory is not subtracted, so
    // an unchanged value means that nothing was requested, not that requests and releases evened
    // out.
    static std::size_t bytes() { return s_bytes; }

private:
    // pugixml calls a plain function without an object, so the count is static and the memory
    // comes straight from malloc. This matches the library's default deallocation with free;
    // another deallocation function installed beforehand would have to accept malloc's memory.
    static void *counted(std::size_t size)
    {
        s_bytes += size;
        return std::malloc(size);
    }
    static inline std::size_t s_bytes = 0;
    pugi::allocation_function m_allocate;
    pugi::deallocation_function m_deallocate;
};

// The nesting is counted as the table is read through before pugixml builds
// a tree of it, so a table too deep is refused with no memory beyond its bytes.
TEST(HostileTable, NestedTooDeepIsRefusedBeforeATreeIsBuilt)
{
    // Needs a name to live until the end of the test; a temporary would restore pugixml's
    // functions at once and nothing would be counted.
    const PugixmlAllocations pugixml;
    zrv::tool::readCheatTable(kPlainTable);
    // Proves that the watch works. If pugixml's requests did not pass through the counter, the
    // equality at the end would hold for any table and the test would say nothing.
    ASSERT_GT(PugixmlAllocations::bytes(), 0u) << "pugixml allocates elsewhere than watched";

    const std::string deep = nestedToTheSizeLimit();
    // Taken after the plain table was read, because the count already includes what that reading
    // requested.
    const std::size_t before = PugixmlAllocations::bytes();
    try {
        zrv::tool::readCheatTable(deep);
        // Reached only when no exception came. The depth shown is approximate: the length divided
        // by the 3 bytes of <a>, which also counts the 26 bytes of the two opening tags.
        ADD_FAILURE() << "a table nested " << deep.size() / 3 << " deep was read";
    } catch (const zrv::tool::InputError &e) {
        EXPECT_EQ(std::string(e.what()), "its elements are nested more than 256 deep, deeper than any cheat table, and it is not read");
    }
    EXPECT_EQ(PugixmlAllocations::bytes(), before);
}

// Covers the size limit at three places: a file, a string passed directly, and standard input.
TEST(HostileTable, OfAHundredMegabytesIsRefusedUnread)
{
    ScratchDir dir;
    writeAll(dir.file("t.ct"), "<CheatTable>");
    // Lengthens the file without writing its content from here; the added part reads as zero
    // bytes. The size is refused before the content matters, so the message speaks of the size and
    // not of bad XML.
    std::filesystem::resize_file(zrvtest::pathOf(dir.file("t.ct")), 100'000'000);
    const auto r = runTool({"import-ct", dir.file("t.ct"), "-o", dir.file("out.dll")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zrvtool: import-ct: " + dir.file("t.ct")
                         + ": it is larger than 16 MiB, more than any cheat table, and is not read\n");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.ct"});
    // One byte over the limit is already too much, and the function refuses it itself, without
    // relying on its caller to have checked a file's size.
    EXPECT_THROW(zrv::tool::readCheatTable(std::string(zrv::tool::kMaxTableBytes + 1, ' ')), zrv::tool::InputError);

    // On standard input the size is not known beforehand: reading stops once it is past.
    const auto piped = zrvtest::runWithInput({"import-ct", "-", "--name", "Big", "-o", dir.file("out.dll")},
                                             "<CheatTable>" + std::string(zrv::tool::kMaxTableBytes, ' '));
    // The input was the 12 bytes of the opening tag plus a full limit of blanks, so it is 12 bytes
    // too long. A --name is given because standard input has no file name to take the game's name
    // from; without it the command would fail for that reason.
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "zrvtool: import-ct: -: it is larger than 16 MiB, more than any cheat table, and is not read\n");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.ct"});
}

// A chain of 64 steps is read (and is too long for the record); one of
// 800,000, 14 MB of table, is left out at once by its count.
TEST(HostileTable, EntriesWithOverlongChainsAreLeftOutByTheirCount)
{
    ScratchDir dir;
    // Builds one entry on one line with the given number of one-digit offsets. At 18 bytes for
    // each <Offset> element, 800,000 of them take 14.4 MB, which stays below the size limit, so
    // the count of offsets is what the entry is judged by.
    auto entry = [](const char *description, int offsets) {
        std::string xml = std::string("<CheatEntry><Description>\"") + description
                          + "\"</Description><Address>game.exe+10</Address><Offsets>";
        for (int i = 0; i < offsets; ++i)
            xml += "<Offset>" + std::to_string(i % 10) + "</Offset>";
        return xml + "</Offsets></CheatEntry>\n";
    };
    writeAll(dir.file("t.ct"), "<CheatTable><CheatEntries>\n" + entry("Sixty-four", 64) + entry("Endless", 800'000)
                                   + "</CheatEntries></CheatTable>\n");
    const auto r = runTool({"import-ct", dir.file("t.ct"), "-o", dir.file("out.dll")});
    EXPECT_EQ(r.status, 1);
    const std::string prefix = "zrvtool: import-ct: " + dir.file("t.ct") + ": ";
    // The two reasons show on which side of the limit each entry falls. 64 offsets are accepted as
    // a chain, but written out at 5 characters each (" -> 0") they need 320 characters where the
    // field has 100. The longer chain is turned down for its count.
    EXPECT_EQ(r.err, prefix + "line 2: \"Sixty-four\" (game.exe+10) does not fit in the 100 characters of the addresses\n"
                         + prefix + "line 3: \"Endless\" (game.exe+10) has more than 64 offsets, more than any pointer chain\n"
                         + "zrvtool: import-ct: 2 of the table's entries and comment lines not taken, so nothing is "
                           "written; --fit keeps those that fit\n");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.ct"});
}

// Whatever a table's text holds reaches the terminal as escapes: no line
// break, no forged line of the tool's, no terminal command; and a text of
// megabytes is cut with a marker.
TEST(HostileTable, TextReachesTheTerminalEscapedAndCut)
{
    ScratchDir dir;
    // ESC and BEL cannot be in a well-formed table at all; the C1 controls,
    // which terminals take as commands too, can.
    const std::string forged = "&#13;&#10;zrvtool: import-ct: forged line&#x9D;0;pwned&#x9C;&#x9B;2J";
    const std::string table = dir.file("t.ct");
    std::string xml = "<CheatTable><CheatEntries>\n<CheatEntry><Description>\"" + forged + std::string(60, 'x')
                      + "\"</Description><Address>00B08814</Address></CheatEntry>\n<CheatEntry><Description>\"";
    // Makes the second description as long as the size limit permits, keeping 400 bytes back for
    // the rest of the document. That rest, from the closing quote to the last tag, is a little
    // over 270 bytes; if the text below grows past 400, the assertion on the size fails.
    const std::size_t huge = zrv::tool::kMaxTableBytes - xml.size() - 400;
    xml += std::string(huge, 'y') + "\"</Description><Address>00B08820</Address></CheatEntry>\n</CheatEntries>"
           "<Comments>" + forged + std::string(100, 'z') + "</Comments></CheatTable>\n";
    ASSERT_LE(xml.size(), zrv::tool::kMaxTableBytes);
    writeAll(table, xml);
    const auto r = runTool({"import-ct", table, "-o", dir.file("out.dll")});
    EXPECT_EQ(r.status, 1);
    const std::string prefix = "zrvtool: import-ct: " + table + ": ";
    // The doubled backslashes make this the visible spelling, four characters for the CR LF and
    // \x9D for one control character, as the terminal is to receive it.
    const std::string escaped = "\\r\\nzrvtool: import-ct: forged line\\x9D0;pwned\\x9C\\x9B2J";
    EXPECT_EQ(r.err, prefix + "line 2: \"" + escaped + std::string(60, 'x') + "\" (00B08814) cannot be written as one "
                         "line of the addresses\n"
                         + prefix + "line 3: \"" + std::string(256, 'y') + " [... " + std::to_string(huge - 256)
                         + " more bytes]\" (00B08820) does not fit in the 100 characters of the addresses\n"
                         + prefix + "comments, line 2: \"" + escaped.substr(4) + std::string(100, 'z')
                         + "\" holds characters that Windows-1252 has not\n"
                         + "zrvtool: import-ct: 3 of the table's entries and comment lines not taken, so nothing is "
                           "written; --fit keeps those that fit\n");
}

// A table with more than a record holds: entries that fit and some that do not.
std::string crowdedTable()
{
    // Puts entry n on line n + 2, with offsets 368 and 10 + n, so every entry has a different last
    // step and can be told apart in the record and in the messages.
    std::string xml = "<CheatTable><CheatEntries>\n";
    const char *descriptions[] = {"Health", "A description far too long to share the record with the others",
                                  "Mana", "\xE7\x94\x9F\xE5\x91\xBD", "Stamina"};
    int n = 0;
    for (const char *d : descriptions) {
        xml += "<CheatEntry><ID>" + std::to_string(n) + "</ID><Description>\"" + d + "\"</Description>"
               "<VariableType>4 Bytes</VariableType><Address>\"rpg.exe\"+01D6B3C8</Address>"
               "<Offsets><Offset>" + std::to_string(10 + n) + "</Offset><Offset>368</Offset></Offsets></CheatEntry>\n";
        ++n;
    }
    return xml + "</CheatEntries><Comments>Made for 1.2\n[base]+1 was gold</Comments></CheatTable>\n";
}

// The same table is imported twice into the same directory, first without and then with --fit. The
// second run has no --force, so it also depends on the first having left no out.dll.
TEST(TableImport, ListsWhatDoesNotFitAndWritesNothingUnlessToldToFit)
{
    ScratchDir dir;
    writeAll(dir.file("Role Game.ct"), crowdedTable());
    const std::string prefix = "zrvtool: import-ct: " + dir.file("Role Game.ct") + ": ";
    // An address with its offsets takes 31 characters here. "Health" makes that 38, and the long
    // description would add 2 + 94. "Mana" still fits, 38 + 2 + 36 = 76, but "Stamina" would need
    // 2 + 39 more and reach 117. So an entry that does not fit is skipped and the later ones are
    // still tried. The second comment line is refused because, stored in the record, it could not
    // be told from an address.
    const std::string listed =
        prefix + "line 3: \"A description far too long to share the record with the others\" (\"rpg.exe\"+01D6B3C8)"
                 " does not fit in the 100 characters of the addresses\n"
        + prefix + "line 5: \"\xE7\x94\x9F\xE5\x91\xBD\" (\"rpg.exe\"+01D6B3C8) holds characters that Windows-1252 has not\n"
        + prefix + "line 6: \"Stamina\" (\"rpg.exe\"+01D6B3C8) does not fit in the 100 characters of the addresses\n"
        + prefix + "comments, line 2: \"[base]+1 was gold\" would read as an address entry\n";

    const auto refused = runTool({"import-ct", dir.file("Role Game.ct"), "-o", dir.file("out.dll")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, listed + "zrvtool: import-ct: 4 of the table's entries and comment lines not taken, so "
                                    "nothing is written; --fit keeps those that fit\n");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"Role Game.ct"});

    const auto fitted = runTool({"import-ct", dir.file("Role Game.ct"), "-o", dir.file("out.dll"), "--fit"});
    EXPECT_EQ(fitted.status, 0) << fitted.err;
    // With --fit the same list appears, but without the closing line about nothing being written,
    // and the status is 0.
    EXPECT_EQ(fitted.err, listed);
    EXPECT_EQ(fitted.out, dir.file("out.dll") + ": record 1 \"Role Game\" from " + dir.file("Role Game.ct")
                              + ": 2 addresses, 1 comment line; left out: 0 scripts, 0 cheat codes, "
                                "0 entries without an address, 4 that did not fit\n");
    // Comments follow the addresses: 76 characters, a line break and the 12 of the first comment
    // line make 90 of the 100.
    EXPECT_EQ(readAll(dir.file("out.dll")), record("Role Game", "", "",
                                                   "\"rpg.exe\"+01D6B3C8 -> 368 -> 10 Health\r\n"
                                                   "\"rpg.exe\"+01D6B3C8 -> 368 -> 12 Mana\r\nMade for 1.2"));
}

// Three uses of --append in one directory: on a notebook that exists, on a name that does not
// exist yet, and on a notebook whose last record is incomplete.
TEST(TableImport, AppendsToANotebookOrMakesANewOne)
{
    ScratchDir dir;
    writeAll(dir.file("plain.ct"), kPlainTable);
    writeAll(dir.file("nb.dll"), record("First"));
    const auto appended = runTool({"import-ct", dir.file("plain.ct"), "--name", "Farm", "-o", dir.file("nb.dll"), "--append"});
    ASSERT_EQ(appended.status, 0) << appended.err;
    // The first record must be kept byte for byte, with the new one directly behind it. Addresses
    // go in as the table writes them, so b08820 keeps its small letter.
    EXPECT_EQ(readAll(dir.file("nb.dll")), record("First") + record("Farm", "", "", "00B08814 Gold\r\nb08820 Wood"));
    const std::string said = dir.file("nb.dll") + ": record 2 \"Farm\" ";
    EXPECT_EQ(appended.out.substr(0, said.size()), said);

    const auto created = runTool({"import-ct", dir.file("plain.ct"), "-o", dir.file("new.dll"), "--append"});
    ASSERT_EQ(created.status, 0) << created.err;
    // No --name was given, so the record is called "plain" after plain.ct, without the extension.
    EXPECT_EQ(readAll(dir.file("new.dll")), record("plain", "", "", "00B08814 Gold\r\nb08820 Wood"));
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"nb.dll", "new.dll", "plain.ct"}));

    // A record added after a partial one would not start where records start.
    const std::string cut = record("First") + record("Second").substr(0, 40);
    // The notebook now holds 175 + 40 bytes. Appending here would put the new record at byte 215,
    // while the third record is read from byte 350.
    writeAll(dir.file("nb.dll"), cut);
    const auto refused = runTool({"import-ct", dir.file("plain.ct"), "-o", dir.file("nb.dll"), "--append"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zrvtool: import-ct: " + dir.file("nb.dll")
                               + " ends in a partial record of 40 bytes; a record is not added after it\n");
    // The partial record has to stay as it is, neither filled up nor cut off.
    EXPECT_EQ(readAll(dir.file("nb.dll")), cut);
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"nb.dll", "new.dll", "plain.ct"}));
}

// Refusals of import-ct and export --format ct; a.dll holds "Twin" twice and
// a record with a NUL in its addresses, and plain.ct is a table that fits.
struct CtRefusal {
    const char *label;
    std::vector<std::string> args;
    // 2 for a command line that is wrong as written, such as options that exclude each other or a
    // record number that is none. 1 for a request that is understood but refused, such as a
    // missing record, an existing output file or a name that is too long.
    int status;
    std::string message; // the start of standard error
    friend std::ostream &operator<<(std::ostream &os, const CtRefusal &c) { return os << c.label; }
};

class CtRefusals : public testing::TestWithParam<CtRefusal> {};

// Each row runs on its own copy of the two files and must leave both the list of files and the
// notebook as they were.
TEST_P(CtRefusals, ChangeNothing)
{
    ScratchDir dir;
    // The length 12 is given explicitly because a string built from the literal alone would end at
    // the NUL, after "00B08814 a". The first two names differ just in case, which makes a search
    // for "TWIN" ambiguous.
    const std::string notebook = record("Twin") + record("twin") + record("Nul", "", "", std::string("00B08814 a\0b", 12));
    writeAll(dir.file("a.dll"), notebook);
    writeAll(dir.file("plain.ct"), kPlainTable);
    const auto r = runTool(zrvtest::inDir(GetParam().args, dir.path()));
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.out, "");
    const std::string expected = zrvtest::inDir(GetParam().message, dir.path());
    // Only the beginning is compared, so a row can leave out a usage hint or, for a missing file,
    // the reason in the system's own words.
    EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a.dll", "plain.ct"}));
    EXPECT_EQ(readAll(dir.file("a.dll")), notebook);
}

// The notebook has three records, hence "--record 4" as the first number past the end. --force
// lets an existing file be replaced but not an input of the same command. The name of 31
// characters is one longer than the field, and the one after it is a single character outside
// Windows-1252.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CtRefusals,
    testing::Values(
        CtRefusal{"ExportWithoutARecord", {"export", "DIR/a.dll", "--format", "ct"}, 2,
                  "zrvtool: export: a cheat table is of one record: give --record N or --name GAME"},
        CtRefusal{"ExportWithRecordAndName", {"export", "DIR/a.dll", "--format", "ct", "--record", "1", "--name", "x"}, 2,
                  "zrvtool: export: a cheat table is of one record"},
        CtRefusal{"RecordThatIsNotANumber", {"export", "DIR/a.dll", "--format", "ct", "--record", "1x"}, 2,
                  "zrvtool: export: --record needs a record number, not 1x"},
        CtRefusal{"ExactWithATable", {"export", "DIR/a.dll", "--format", "ct", "--record", "1", "--exact"}, 2,
                  "zrvtool: export: --exact goes with --format csv"},
        CtRefusal{"RecordOfAnotherFormat", {"export", "DIR/a.dll", "--record", "1"}, 2,
                  "zrvtool: export: --record and --name choose the record of --format ct"},
        CtRefusal{"RecordPastTheEnd", {"export", "DIR/a.dll", "--format", "ct", "--record", "4"}, 1,
                  "zrvtool: export: there is no record 4; the file holds 3\n"},
        CtRefusal{"NameNotThere", {"export", "DIR/a.dll", "--format", "ct", "--name", "Solo"}, 1,
                  "zrvtool: export: no record is named \"Solo\"\n"},
        CtRefusal{"NameOfTwoRecords", {"export", "DIR/a.dll", "--format", "ct", "--name", "TWIN"}, 1,
                  "zrvtool: export: records 1, 2 are all named \"TWIN\"; choose one with --record\n"},
        CtRefusal{"RecordHoldingANul", {"export", "DIR/a.dll", "--format", "ct", "--record", "3"}, 1,
                  "zrvtool: export: record 3: its name or addresses hold a NUL character (byte 0), which a cheat "
                  "table cannot carry\n"},
        CtRefusal{"ImportWithoutTable", {"import-ct", "-o", "DIR/x.dll"}, 2,
                  "zrvtool: import-ct: the cheat table to import is missing"},
        CtRefusal{"AppendAndForce", {"import-ct", "DIR/plain.ct", "-o", "DIR/a.dll", "--append", "--force"}, 2,
                  "zrvtool: import-ct: --append adds to FILE and --force replaces it"},
        CtRefusal{"OverAnExistingFile", {"import-ct", "DIR/plain.ct", "-o", "DIR/a.dll"}, 1,
                  "zrvtool: import-ct: DIR/a.dll already exists and is left as it is; add --force to replace it"},
        CtRefusal{"OverTheTable", {"import-ct", "DIR/plain.ct", "-o", "DIR/plain.ct", "--force"}, 1,
                  "zrvtool: import-ct: DIR/plain.ct is also an input, and an input is never written over"},
        CtRefusal{"NameTooLong", {"import-ct", "DIR/plain.ct", "--name", std::string(31, 'n'), "-o", "DIR/x.dll"}, 1,
                  "zrvtool: import-ct: the game's name \"" + std::string(31, 'n') + "\" is not 1 to 30 characters"},
        CtRefusal{"NameOutsideTheCodePage", {"import-ct", "DIR/plain.ct", "--name", "\xE7\x94\x9F", "-o", "DIR/x.dll"}, 1,
                  "zrvtool: import-ct: the game's name"},
        CtRefusal{"MissingTable", {"import-ct", "DIR/none.ct", "-o", "DIR/x.dll"}, 1,
                  "zrvtool: import-ct: DIR/none.ct: "}),
    labelOf<CtRefusal>);

// A dash stands for standard input or output in both directions, and the result must not differ
// from working with files.
TEST(TableStreams, StandForTheNotebookAndTheTable)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("Farm", "", "", "00B08814 Gold\r\nb08820 Wood"));
    const auto fromFile = runTool({"export", dir.file("a.dll"), "--format", "ct", "--record", "1"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(xmlFault(fromFile.out), "");
    const auto fromInput = zrvtest::runWithInput({"export", "-", "--format", "ct", "--record", "1"}, readAll(dir.file("a.dll")));
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, fromFile.out);

    const auto imported = zrvtest::runWithInput({"import-ct", "-", "--name", "Farm", "-o", "-"}, kPlainTable);
    EXPECT_EQ(imported.status, 0) << imported.err;
    // The imported bytes equal the notebook written at the start, whose addresses are exactly what
    // kPlainTable leads to.
    EXPECT_EQ(imported.out, readAll(dir.file("a.dll")));
    // With the notebook itself on standard output, the summary line moves to standard error; in
    // the same stream it would become part of the data.
    EXPECT_EQ(imported.err.rfind("-: record 1 \"Farm\" from -: 2 addresses", 0), 0u) << imported.err;

    // A game's name normally comes from the file's name, so without --name a table from standard
    // input is a mistake in the command line, status 2. The same goes for --append when the output
    // is standard output, as there is no notebook there to add to.
    const auto unnamed = zrvtest::runWithInput({"import-ct", "-", "-o", "-"}, kPlainTable);
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(unnamed.err.rfind("zrvtool: import-ct: a table on standard input has no file name", 0), 0u) << unnamed.err;
    const auto appended = zrvtest::runWithInput({"import-ct", "-", "--name", "Farm", "-o", "-", "--append"}, kPlainTable);
    EXPECT_EQ(appended.status, 2);
    EXPECT_EQ(appended.out, "");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"a.dll"});
}

TEST(TableImport, AppendIsRefusedWhileTheProgramHoldsTheNotebook)
{
    ScratchDir dir;
    writeAll(dir.file("plain.ct"), kPlainTable);
    writeAll(dir.file("nb.dll"), record("First"));
    zrv::NativeFileSystem fs;
    // Stands for the notebook program that has the file open. The variable keeps the file open
    // while the tool runs with a file system object of its own and meets the lock.
    auto program = fs.openLocked(dir.file("nb.dll"));
    const auto r = runTool({"import-ct", dir.file("plain.ct"), "-o", dir.file("nb.dll"), "--append"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("It is open for writing in the notebook program."), std::string::npos) << r.err;
    program->close();
    EXPECT_EQ(readAll(dir.file("nb.dll")), record("First"));
}

// Children relative to a parent whose address is no address of the notebook
// are listed with why, and so are their own children.
TEST(RelativeChildren, WithoutAnAddressToBeRelativeToAreListed)
{
    const CheatTable table = zrv::tool::readCheatTable(R"(<CheatTable><CheatEntries>
<CheatEntry><Description>"Group"</Description><GroupHeader>1</GroupHeader><CheatEntries>
  <CheatEntry><Description>"HP"</Description><VariableType>4 Bytes</VariableType><Address>+d8</Address></CheatEntry>
</CheatEntries></CheatEntry>
<CheatEntry><Description>"Ptr"</Description><VariableType>4 Bytes</VariableType><Address>00B08814</Address>
  <Offsets><Offset>10</Offset></Offsets><CheatEntries>
  <CheatEntry><Description>"Pos"</Description><VariableType>4 Bytes</VariableType><Address>+Player.Pos</Address>
    <CheatEntries><CheatEntry><Description>"X"</Description><VariableType>Float</VariableType><Address>+4</Address></CheatEntry></CheatEntries>
  </CheatEntry>
</CheatEntries></CheatEntry>
<CheatEntry><Description>"Mod"</Description><VariableType>4 Bytes</VariableType><Address>"g.exe"+10</Address><CheatEntries>
  <CheatEntry><Description>"Pos"</Description><VariableType>4 Bytes</VariableType><Address>+Player.Pos</Address></CheatEntry>
</CheatEntries></CheatEntry>
</CheatEntries></CheatTable>)");
    // HP, Ptr, Pos, X, Mod and the second Pos; the group has no address and does not count.
    // Reading keeps children whose address cannot be worked out, and recordFromTable is where they
    // are left out.
    ASSERT_EQ(table.entries.size(), 6u);
    // Below a parent without offsets, a symbolic offset is simply joined to the address and the
    // result can be stored. The same +Player.Pos below the pointer entry cannot, because it would
    // have to be added to the number in the chain's last step.
    EXPECT_EQ(table.entries[5].entry, (TableEntry{"\"g.exe\"+10+Player.Pos", {}, "Pos"}));
    zrv::Zapis z;
    const auto imported = zrv::tool::recordFromTable(table, "Game", z);
    // Three levels of the same trouble: no address in the parent, an address that cannot be
    // combined with the offset, and a child of such an entry, which gets its own message although
    // its +4 would be fine by itself.
    EXPECT_EQ(imported.leftOut,
              (std::vector<std::string>{
                  "line 3: \"HP\" (+d8) is relative to its parent, which has no address",
                  "line 7: \"Pos\" (+Player.Pos) is relative to its parent, whose address and this offset make no address "
                  "of the notebook",
                  "line 8: \"X\" (+4) is relative to its parent, whose address cannot be told"}));
    // Ptr, Mod and the Pos below Mod remain, 6 - 3 = 3.
    EXPECT_EQ(imported.addresses, 3u);
}

// Records that a cheat table cannot carry, refused by the export with the
// record, the line and the character.
struct ExportRefusal {
    const char *label;
    std::string name;
    std::string addresses;
    // The part after "zrvtool: export: record 2: ", compared in full up to the line break.
    std::string message;
    friend std::ostream &operator<<(std::ostream &os, const ExportRefusal &c) { return os << c.label; }
};

class TableExportRefusal : public testing::TestWithParam<ExportRefusal> {};

// The record stands second in the file so that the number in the message is seen to be the
// record's own. Standard output must be empty: the refusal has to come before any part of the
// table is written.
TEST_P(TableExportRefusal, NamesTheLineAndTheCharacter)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("Other") + record(GetParam().name, "", "", GetParam().addresses));
    const auto r = runTool({"export", dir.file("a.dll"), "--format", "ct", "--record", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zrvtool: export: record 2: " + GetParam().message + "\n");
}

// Lines are counted at CR LF. A lone CR or LF is refused only inside an address entry; in notes it
// survives the round, as the RecordRound rows show. Tab and DEL pass there too, while \x01, \x07
// and \x1B are refused wherever they stand, in the name as well.
INSTANTIATE_TEST_SUITE_P(
    Records, TableExportRefusal,
    testing::Values(
        ExportRefusal{"StartOfHeading", "Game", "00B08814 a\r\n00B08818 \x01", 
                      "line 2 of its addresses holds the control character \\x01, which a cheat table cannot carry"},
        ExportRefusal{"EscapeInANote", "Game", "00B08814 a\r\nnote\r\n\x1b]0;pwned\x07",
                      "line 3 of its addresses holds the control character \\x1B, which a cheat table cannot carry"},
        ExportRefusal{"BellInTheName", "Ga\x07me", "00B08814 a",
                      "its name holds the control character \\x07, which a cheat table cannot carry"},
        ExportRefusal{"LoneLfInAnEntry", "Game", "00B08814 a\nb",
                      "line 1 of its addresses is an address entry holding a lone LF, which its entry in a cheat table "
                      "would not give back"},
        ExportRefusal{"LoneCrInAnEntry", "Game", "note\r\n00B08814 a\rb",
                      "line 2 of its addresses is an address entry holding a lone CR, which its entry in a cheat table "
                      "would not give back"}),
    labelOf<ExportRefusal>);

// Comments that --fit keeps part of: whole lines, and an empty line only
// where it stands for one of the table.
struct FitCase {
    const char *label;
    std::string comments;
    // Includes the CR LF that separates it from the address line, and is empty when no comment
    // line was kept.
    std::string kept; // after the one address line
    friend std::ostream &operator<<(std::ostream &os, const FitCase &c) { return os << c.label; }
};

class FitComments : public testing::TestWithParam<FitCase> {};

TEST_P(FitComments, KeepsNoEmptyLineForACommentLeftOut)
{
    // The address line takes 9 + 60 = 69 characters. That leaves 31, of which a line break needs
    // 2, so a comment line of up to 29 characters fits. "Short" does; the long line, with 41, does
    // not.
    const std::string entry = "00B08814 " + std::string(60, 'd');
    const CheatTable table = zrv::tool::readCheatTable(
        "<CheatTable><CheatEntries><CheatEntry><Description>\"" + std::string(60, 'd')
        + "\"</Description><Address>00B08814</Address></CheatEntry></CheatEntries><Comments>" + GetParam().comments
        + "</Comments></CheatTable>");
    zrv::Zapis z;
    // The list of lines left out is not looked at here; what counts is the text the record ends up
    // with.
    zrv::tool::recordFromTable(table, "Game", z);
    const std::u16string_view addresses = z[zrv::Field::Komentar];
    EXPECT_EQ(zrv::toUtf8(addresses.substr(0, addresses.find_last_not_of(u' ') + 1)), entry + GetParam().kept);
}

// An empty line next to the long one goes with it, whether it came after or before. Between
// "Short" and "Ok" the table has two empty lines around the long one, and one of them is kept. In
// the last row nothing is left out, so the empty line that the final line break stands for stays
// as a closing CR LF.
INSTANTIATE_TEST_SUITE_P(
    Tables, FitComments,
    testing::Values(FitCase{"LongLineEndingInALineBreak", "Too long a comment to fit in what is left\n", ""},
                    FitCase{"LongLineAfterAnEmptyOne", "\nToo long a comment to fit in what is left", ""},
                    FitCase{"EmptyLineBetweenKeptLines", "Short\n\nToo long a comment to fit in what is left\n\nOk",
                            "\r\nShort\r\n\r\nOk"},
                    FitCase{"AllOfItFitsWithItsLastLineBreak", "Short\n", "\r\nShort\r\n"}),
    labelOf<FitCase>);

TEST(TableImport, QuotesTheTableEscapedAndCut)
{
    ScratchDir dir;
    // C1 controls and DEL are text XML carries, and terminals take as commands.
    const std::string hostile = "ok\xC2\x9B" "31m\xC2\x9D" "0;pwned\xC2\x9C\x7F";
    // The control characters are put in as raw UTF-8 bytes here, where the earlier test used
    // character references. Each is two bytes in the file, C2 9B for example, but is shown as the
    // one character \x9B. The literal was split after such a byte because a hex escape would take
    // the digits that follow as its own.
    writeAll(dir.file("t.ct"), "<CheatTable><CheatEntries>\n<CheatEntry><Description>\"" + hostile
                                   + "\"</Description><Address>00B08814</Address></CheatEntry>\n<CheatEntry><Description>\""
                                   + std::string(300, 'x') + "\"</Description><Address>00B08818</Address></CheatEntry>"
                                   "</CheatEntries></CheatTable>");
    const auto r = runTool({"import-ct", dir.file("t.ct"), "-o", dir.file("out.dll")});
    EXPECT_EQ(r.status, 1);
    const std::string prefix = "zrvtool: import-ct: " + dir.file("t.ct") + ": ";
    // The second description has 300 bytes, of which 256 are shown and 300 - 256 = 44 are counted
    // in the marker.
    EXPECT_EQ(r.err, prefix + "line 2: \"ok\\x9B31m\\x9D0;pwned\\x9C\\x7F\" (00B08814) holds characters that "
                              "Windows-1252 has not\n"
                         + prefix + "line 3: \"" + std::string(256, 'x') + " [... 44 more bytes]\" (00B08818) does not fit in the "
                                    "100 characters of the addresses\n"
                         + "zrvtool: import-ct: 2 of the table's entries and comment lines not taken, so nothing is "
                           "written; --fit keeps those that fit\n");
}

} // namespace
