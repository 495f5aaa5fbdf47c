// zrvtool on a file whose save was cut short by a kill: readers are sent to
// 'zrvtool recover', which explains the journal and, with --apply, settles it
// by the rule the program's start follows.
#include "faultyfilesystem.h"
#include "scratchdir.h"
#include "testnames.h"
#include "toolrun.h"

#include "recordfile.h"
#include "savejournal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

using zrvtest::entriesOf;
using zrvtest::readAll;
using zrvtest::record;
using zrvtest::runTool;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

std::string records(int count, const std::string &prefix)
{
    std::string bytes;
    for (int n = 1; n <= count; ++n)
        bytes += record(prefix + std::to_string(n), {}, {}, prefix + std::to_string(n));
    return bytes;
}

const std::string kBefore = records(30, "r");
const std::string kSaved = record("new", {}, {}, "new");
const std::string kAfter = std::string(kBefore).replace(23 * 175, 175, kSaved);

// Record 24 straddles byte 4096; the kill stops its write there.
void killMidSave(const std::string &name)
{
    writeAll(name, kBefore);
    zrvtest::FaultyFileSystem fs;
    zrv::RecordFile file(fs, name);
    fs.faults.writeCut = 4096 - 23 * 175;
    fs.faults.writesBefore = 1;
    fs.faults.cutKills = true;
    zrv::Zapis z = zrv::Zapis::fromBytes(std::as_bytes(std::span(kSaved.data(), kSaved.size())).first<175>());
    EXPECT_THROW(file.write(24, z), zrvtest::Killed);
}

struct RecoverCase {
    const char *label;
    std::string putBack;            // copied over the cut file first, when not empty
    std::string explanation;        // in what 'recover' says
    std::string file;               // the file --apply leaves
    std::vector<std::string> left;  // the directory's names after --apply
    friend std::ostream &operator<<(std::ostream &os, const RecoverCase &c) { return os << c.label; }
};

class Recover : public testing::TestWithParam<RecoverCase> {};

TEST_P(Recover, ExplainsWithoutChangingThenSettlesAsTheProgramWould)
{
    const auto &c = GetParam();
    ScratchDir dir;
    const std::string name = dir.file();
    killMidSave(name);
    if (!c.putBack.empty())
        writeAll(name, c.putBack);
    const std::string cut = readAll(name);
    const std::string journal = readAll(zrv::journalNameOf(name));

    const auto told = runTool({"recover", name});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_NE(told.out.find(c.explanation), std::string::npos) << told.out;
    EXPECT_NE(told.out.find("record 24"), std::string::npos) << told.out;
    EXPECT_NE(told.out.find("zrvtool recover --apply " + name), std::string::npos) << told.out;
    EXPECT_EQ(readAll(name), cut);
    EXPECT_EQ(readAll(zrv::journalNameOf(name)), journal);

    const auto applied = runTool({"recover", "--apply", name});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(readAll(name), c.file);
    EXPECT_EQ(entriesOf(dir.path()), c.left);
    EXPECT_EQ(runTool({"list", name}).status, 0);
    const auto again = runTool({"recover", name});
    EXPECT_NE(again.out.find("nothing to recover"), std::string::npos) << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Recover,
    testing::Values(
        RecoverCase{"CutInTwo", {}, "part old, part new", kAfter, {"ZRV32.dll"}},
        RecoverCase{"BackupPutBack", std::string(kBefore).replace(0, 175, record("edited")), "never reached the file",
                    std::string(kBefore).replace(0, 175, record("edited")), {"ZRV32.dll"}},
        RecoverCase{"OtherFilePutBack", records(30, "b"), "not the file the save was made on", records(30, "b"),
                    {"ZRV32.dll", "ZRV32.dll.journal.aside"}}),
    zrvtest::labelOf<RecoverCase>);

// A reader refuses the half-written record, and says what to run.
TEST(Recover, ReadersOfACutFileAreSentToIt)
{
    ScratchDir dir;
    const std::string name = dir.file();
    killMidSave(name);
    for (const char *command : {"list", "export"}) {
        const auto r = runTool({command, name});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("zrvtool recover --apply " + name), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

#ifndef _WIN32
// The journal belongs to the file: a link to a cut file, in another directory
// or beside it, is refused and recovered as the file's own name is.
TEST(Recover, ALinkToACutFileLeadsToItsJournal)
{
    ScratchDir dir;
    const std::string name = dir.file();
    killMidSave(name);
    std::filesystem::create_directory(zrvtest::pathOf(dir.file("elsewhere")));
    std::filesystem::create_symlink("../ZRV32.dll", zrvtest::pathOf(dir.file("elsewhere/first.dll")));
    std::filesystem::create_symlink("elsewhere/first.dll", zrvtest::pathOf(dir.file("link.dll")));
    const std::string link = dir.file("link.dll");
    const auto listed = runTool({"list", link});
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.err.find("zrvtool recover --apply " + link), std::string::npos) << listed.err;
    EXPECT_NE(runTool({"recover", link}).out.find("part old, part new"), std::string::npos);
    const auto applied = runTool({"recover", "--apply", link});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(readAll(name), kAfter);
    EXPECT_FALSE(std::filesystem::exists(zrvtest::pathOf(zrv::journalNameOf(name))));
}
#endif

// What a kill leaves after a save that finished: a journal whose entry the
// save ended. recover says so, rather than call it cut short.
TEST(Recover, AJournalLeftOverByAFinishedSaveIsToldAsSuch)
{
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, kBefore);
    std::string leftOver;
    {
        zrv::NativeFileSystem fs;
        zrv::RecordFile file(fs, name);
        file.write(24, zrv::Zapis::fromBytes(std::as_bytes(std::span(kSaved.data(), kSaved.size())).first<175>()));
        leftOver = readAll(zrv::journalNameOf(name));
        file.close();
    }
    ASSERT_FALSE(leftOver.empty());
    writeAll(zrv::journalNameOf(name), leftOver);
    const auto told = runTool({"recover", name});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_EQ(told.out, zrv::journalNameOf(name) + " is only left over: the last save into " + name
                            + " finished and ended its entry. " + name + " is as that save left it.\n"
                            + "Settling it removes the journal.\nRun 'zrvtool recover --apply " + name
                            + "' to settle it.\n");
    EXPECT_EQ(runTool({"recover", "--apply", name}).status, 0);
    EXPECT_EQ(readAll(name), kAfter);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"ZRV32.dll"});
}

// A directory by the journal's name is no save: readers pass it over,
// recover names it and --apply keeps it aside.
TEST(Recover, WhatIsNotAJournalIsNamedAndKeptAside)
{
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, kBefore);
    const std::string journal = zrv::journalNameOf(name);
    std::filesystem::create_directory(zrvtest::pathOf(journal));
    EXPECT_EQ(runTool({"list", name}).status, 0);
    const auto told = runTool({"recover", name});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_EQ(told.out.rfind(journal + " is not a save journal of the program: it is a directory", 0), 0) << told.out;
    const auto applied = runTool({"recover", "--apply", name});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.out, name + ": left as it is; " + journal + " was kept as " + journal + ".aside.\n");
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"ZRV32.dll", "ZRV32.dll.journal.aside"}));
    EXPECT_EQ(readAll(name), kBefore);
}

// A journal that cannot be read (a link that leads round in a loop, or a
// file of another user's, which root reads anyway: the refusal is made up)
// keeps no reader out: list and find pass it over, recover names it with the
// system's reason, and --apply keeps it aside.
struct UnreadableCase {
    const char *label;
    bool loop;                  // a link at the journal's name to itself; otherwise a file
    bool refused; // every read of the journal's name refused with EACCES
    int told;
    friend std::ostream &operator<<(std::ostream &os, const UnreadableCase &c) { return os << c.label; }
};

class UnreadableJournal : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableJournal, KeepsNoReaderOutAndIsKeptAside)
{
    const UnreadableCase &c = GetParam();
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, kBefore);
    const std::string journal = zrv::journalNameOf(name);
    if (c.loop)
        std::filesystem::create_symlink(zrvtest::pathOf(journal).filename(), zrvtest::pathOf(journal));
    else
        writeAll(journal, "not for this user");
    zrvtest::FaultyFileSystem fs;
    if (c.refused)
        fs.faults.unreadable = journal;
    const auto run = [&](const std::vector<std::string> &args) { return runTool(args, fs); };
    ScratchDir clean;
    writeAll(clean.file(), kBefore);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"list"}, {"find", "r29"}}) {
        std::vector<std::string> here = args;
        here.push_back(name);
        std::vector<std::string> there = args;
        there.push_back(clean.file());
        const auto passed = run(here);
        EXPECT_EQ(passed.status, 0) << passed.err;
        EXPECT_EQ(passed.out, runTool(there).out);
    }
    const auto told = run({"recover", name});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_EQ(told.out.rfind(journal + " cannot be read (" + zrv::systemReason(c.told) + "), so it is no save journal", 0),
              0)
        << told.out;
    const auto applied = run({"recover", "--apply", name});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.out, name + ": left as it is; " + journal + " was kept as " + journal + ".aside.\n");
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"ZRV32.dll", "ZRV32.dll.journal.aside"}));
    EXPECT_EQ(readAll(name), kBefore);
}

const UnreadableCase kUnreadable[] = {
    {"AnotherUsersFile", false, true, EACCES},
#ifndef _WIN32
    {"LinkLoop", true, false, ELOOP},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableJournal, testing::ValuesIn(kUnreadable), zrvtest::labelOf<UnreadableCase>);

} // namespace
