// zrvtool is described three times: by its --help, by the manual page that
// help2man makes from the help at build time, and by README.md's list of the
// commands. For every command, each option its help names has to be in the
// page's section of that command and in that command's items of the README's
// list (README.md as the source tree holds it when the test runs).
#include "toolrun.h"

#include "tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using zrvtest::runTool;

namespace {

std::string fileText(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        ADD_FAILURE() << path << " could not be read";
    return text.str();
}

std::string helpOf(const std::vector<std::string> &args)
{
    const auto r = runTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// What a command's help names: its options (-o, --force), an option's other
// spelling (--output for -o), and the choices an option's list gives
// ("--format csv").
struct Named {
    std::vector<std::string> options;
    std::map<std::string, std::string> otherSpelling;
    std::vector<std::pair<std::string, std::string>> choices;
};

Named namedIn(std::string help)
{
    // A quoted command line is another command's: 'zrvtool export --format ct'.
    help = std::regex_replace(help, std::regex("'zrvtool [^']*'"), "''");
    Named named;
    const std::regex option(R"((^|[\s\[(|])(--?[a-z][a-z-]*))");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
        const std::string name = (*it)[2];
        if (std::find(named.options.begin(), named.options.end(), name) == named.options.end())
            named.options.push_back(name);
    }
    const std::regex alias(R"((?:^|\n) +(-[a-z]), (--[a-z][a-z-]*))");
    for (std::sregex_iterator it(help.begin(), help.end(), alias), end; it != end; ++it) {
        named.otherSpelling[(*it)[1]] = (*it)[2];
        named.otherSpelling[(*it)[2]] = (*it)[1];
    }
    const std::regex choice(R"((?:^|\n) +(--[a-z][a-z-]*) ([a-z][a-z0-9]*)(?:  |\n))");
    for (std::sregex_iterator it(help.begin(), help.end(), choice), end; it != end; ++it)
        named.choices.emplace_back((*it)[1], (*it)[2]);
    return named;
}

// Whether text holds word, not as part of a longer one (--force, not --forced).
bool holdsWord(const std::string &text, const std::string &word)
{
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t after = at + word.size();
        if ((at == 0 || !isWordChar(text[at - 1])) && (after == text.size() || !isWordChar(text[after])))
            return true;
    }
    return false;
}

std::string escapedForRoff(std::string text)
{
    for (std::size_t at = 0; (at = text.find('-', at)) != std::string::npos; at += 2)
        text.insert(at, "\\");
    return text;
}

// The page's text from line `from` up to the next section or subsection,
// without the markup: macro names dropped, \- a hyphen, font changes gone,
// every run of blanks and line breaks one blank.
std::string manPart(const std::string &page, const std::string &from)
{
    std::istringstream lines(page);
    std::string line;
    std::string text;
    bool in = false;
    while (std::getline(lines, line)) {
        if (line == from) {
            in = true;
            continue;
        }
        if (!in)
            continue;
        if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0)
            break;
        if (line.rfind('.', 0) == 0) {
            const std::size_t blank = line.find(' ');
            line = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        }
        text += line + ' ';
    }
    EXPECT_TRUE(in) << "the manual page has no line " << from;
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP]|\\[,/&])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\e)"), "\\");
    return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// README.md's list of the commands: the Markdown items that start with
// "- `zrvtool COMMAND", each with its lines up to the next item or a blank
// line; of which the items of the given command, code quotes taken out.
std::vector<std::string> readmeLinesOf(const std::string &readme, const std::string &command)
{
    std::vector<std::string> items;
    bool inItem = false;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t text = line.find_first_not_of(" \t");
        if (text == std::string::npos || line.compare(text, 2, "- ") == 0) {
            inItem = line.compare(0, 11, "- `zrvtool ") == 0;
            if (inItem)
                items.push_back(line.substr(3));
        } else if (inItem) {
            items.back() += ' ' + line.substr(text);
        }
    }
    std::vector<std::string> own;
    const std::string start = "zrvtool " + command;
    for (std::string item : items) {
        std::erase(item, '`');
        if (item.rfind(start, 0) == 0 && (item.size() == start.size() || item[start.size()] == ' '))
            own.push_back(item);
    }
    return own;
}

class Documentation : public testing::TestWithParam<std::string> {};

TEST_P(Documentation, OverallHelpListsTheCommand)
{
    const std::string help = helpOf({"--help"});
    const std::size_t list = help.find("\nCommands:\n");
    ASSERT_NE(list, std::string::npos) << help;
    const std::string commands = help.substr(list, help.find("\n\n", list) - list);
    EXPECT_TRUE(std::regex_search(commands, std::regex("\n  " + GetParam() + "( |\n|$)"))) << commands;
}

TEST_P(Documentation, ManPageHasEveryOptionOfItsHelp)
{
    const Named named = namedIn(helpOf({GetParam(), "--help"}));
    EXPECT_NE(manPart(fileText(ZRV_MANPAGE), ".SH SYNOPSIS").find("zrvtool " + GetParam() + " "), std::string::npos);
    const std::string section = manPart(fileText(ZRV_MANPAGE), ".SS " + escapedForRoff(GetParam()));
    EXPECT_NE(section.find("zrvtool " + GetParam() + " "), std::string::npos) << section;
    for (const std::string &option : named.options)
        EXPECT_TRUE(holdsWord(section, option)) << option << " is not in the page's " << GetParam() << ": " << section;
    for (const auto &[option, choice] : named.choices)
        EXPECT_TRUE(holdsWord(section, option + " " + choice)) << option << " " << choice << ": " << section;
}

TEST_P(Documentation, ReadmeListHasEveryOptionOfItsHelp)
{
    const Named named = namedIn(helpOf({GetParam(), "--help"}));
    const std::vector<std::string> lines = readmeLinesOf(fileText(ZRV_README), GetParam());
    ASSERT_FALSE(lines.empty()) << "README.md's list of the commands has no line zrvtool " << GetParam();
    std::string listed;
    for (const std::string &line : lines)
        listed += line + '\n';
    for (const std::string &option : named.options) {
        const auto other = named.otherSpelling.find(option);
        EXPECT_TRUE(holdsWord(listed, option) || (other != named.otherSpelling.end() && holdsWord(listed, other->second)))
            << option << " is not in README.md's lines of " << GetParam() << ":\n" << listed;
    }
    for (const auto &[option, choice] : named.choices)
        EXPECT_TRUE(holdsWord(listed, option) && holdsWord(listed, choice)) << option << " " << choice << ":\n" << listed;
}

INSTANTIATE_TEST_SUITE_P(Commands, Documentation, testing::ValuesIn(zrv::tool::commandNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The tests above pass on anything the reading of a help text misses; what it
// reads from two of the real texts.
TEST(DocumentationHelpReading, FindsOptionsSpellingsAndChoices)
{
    const Named exportNamed = namedIn(helpOf({"export", "--help"}));
    EXPECT_EQ(exportNamed.options, (std::vector<std::string>{"--format", "--exact", "--no-bom", "--record", "--name"}));
    EXPECT_EQ(exportNamed.choices, (std::vector<std::pair<std::string, std::string>>{
                                       {"--format", "json"}, {"--format", "csv"}, {"--format", "text"}, {"--format", "ct"}}));
    const Named importCt = namedIn(helpOf({"import-ct", "--help"}));
    EXPECT_EQ(importCt.options,
              (std::vector<std::string>{"--name", "-o", "--append", "--force", "--fit", "--output"}));
    EXPECT_EQ(importCt.otherSpelling, (std::map<std::string, std::string>{{"--output", "-o"}, {"-o", "--output"}}));
    EXPECT_TRUE(importCt.choices.empty());
}

} // namespace
