/*
 * Drives a RecordCursor over real files in a scratch folder and checks what reaches the disk, what
 * is shown and what the user is told. The fake view and services write to one shared log, so
 * beeps, boxes, focus and the end are compared as a single sequence. A test puts text into the
 * view, makes a move, and compares the file with bytes built by record(). A file system with
 * injected faults counts writes and syncs and makes chosen calls fail. Later fixtures take the
 * notebook's name or folder away while it is open, or leave a note for the next start.
 */
#include "fakeview.h"
#include "faultyfilesystem.h"
#include "recordbytes.h"
#include "scratchdir.h"
#include "testnames.h"

#include "recordcursor.h"
#include "nativefilesystem.h"
#include "textops.h"
#include "recordfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace zrv;
using zrvtest::FakeServices;
using zrvtest::FakeView;
using zrvtest::Log;
using zrvtest::pathOf;
using zrvtest::readAll;
using zrvtest::record;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

class Cursor : public testing::Test {
protected:
    // With create false the contents are ignored and the file stays as the test left it, absent or
    // already written. A failed ASSERT here leaves only this helper, not the test that called it.
    void start(const std::string &contents = {}, bool create = true)
    {
        if (create)
            writeAll(dir.file(), contents);
        ASSERT_TRUE(cursor.startUp());
        // Drops what start-up logged, so a test compares only what its own moves add.
        log.clear();
    }
    // The cursor is not told of the text; it finds it in the view when it next saves.
    void type(Field f, const std::u16string &text) { view.texts[f] = text; }
    std::string file() const { return readAll(dir.file()); }
    bool sawBox(const std::string &text) const
    {
        // rfind with position 0 can match only at the start of the line, so text in other log
        // entries does not count.
        for (const auto &line : log)
            if (line.rfind("box:", 0) == 0 && line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // The order of these members matters. The fakes need log, and the cursor needs everything
    // above it; destruction runs backwards, so the cursor is gone before the scratch folder.
    ScratchDir dir;
    Log log;
    FakeView view{log};
    FakeServices services{log};
    zrvtest::FaultyFileSystem fs;
    RecordCursor cursor{view, services, fs, dir.file()};
};

TEST_F(Cursor, FirstStartWithoutFileShowsBlankRecordOneAndWritesOnlyOnExit)
{
    start({}, false);
    EXPECT_EQ(view.counter, u"Game  1of 1");
    for (Field f : {Field::Ime, Field::Adresa, Field::Telefon, Field::Komentar})
        EXPECT_EQ(view.texts[f], u"");
    // Start-up has created the file but written no record into it. file_size throws if the file is
    // missing, so this checks both.
    EXPECT_EQ(std::filesystem::file_size(pathOf(dir.file())), 0u);

    cursor.nextRecord();
    cursor.previousRecord();
    // Record 1 is the first and the last at once, so both moves are refused.
    EXPECT_EQ(log, (Log{"beep", "box:End of Database", "focus", "beep", "box:Start of Database", "focus"}));
    EXPECT_EQ(std::filesystem::file_size(pathOf(dir.file())), 0u);

    type(Field::Ime, u"Doom");
    cursor.exitProgram();
    EXPECT_EQ(file(), record(u"Doom"));
    EXPECT_EQ(log.back(), "end");
    EXPECT_FALSE(cursor.isOpen());
}

TEST_F(Cursor, NewSavesTheRecordOnScreenAndAppendsABlankOneAtTheEnd)
{
    start({}, false);
    type(Field::Ime, u"Doom");
    cursor.newRecord();
    // Two steps in this order: the record on screen is saved, then a blank one is appended, which
    // makes 2 * 175 bytes.
    EXPECT_EQ(file(), record(u"Doom") + record(u""));
    EXPECT_EQ(view.counter, u"Game  2of 2");
    EXPECT_EQ(view.texts[Field::Ime], u"");
    EXPECT_EQ(log, Log{"focus"});
}

TEST_F(Cursor, NewFromTheMiddleAppendsAtTheEnd)
{
    start(record(u"1") + record(u"2") + record(u"3") + record(u"4") + record(u"5"));
    cursor.nextRecord();
    EXPECT_EQ(view.counter, u"Game  2of 5");
    type(Field::Komentar, u"0x1234");
    cursor.newRecord();
    EXPECT_EQ(view.counter, u"Game  6of 6");
    // The edit lands in record 2, where the cursor was, and the blank record goes behind record 5
    // instead of being put in after record 2.
    EXPECT_EQ(file(), record(u"1") + record(u"2", u"", u"", u"0x1234") + record(u"3") + record(u"4") + record(u"5") + record(u""));
}

TEST_F(Cursor, EndsBeepBeforeTheBoxWriteNothingAndKeepTheEdits)
{
    start(record(u"one") + record(u"two"));
    cursor.nextRecord();
    type(Field::Ime, u"edited");
    const std::string before = file();
    // Counted after the first move, which itself wrote record 1; from here on the refused move
    // must add nothing.
    const int writes = fs.faults.writes;
    log.clear();
    cursor.nextRecord();
    EXPECT_EQ(log, (Log{"beep", "box:End of Database", "focus"}));
    EXPECT_EQ(fs.faults.writes, writes);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(view.texts[Field::Ime], u"edited");
    EXPECT_EQ(cursor.currentRecord(), 2);

    cursor.previousRecord(); // the edit is saved by the next move
    EXPECT_EQ(file(), record(u"one") + record(u"edited"));
    EXPECT_EQ(view.texts[Field::Ime], u"one");
    log.clear();
    type(Field::Ime, u"first");
    cursor.previousRecord();
    EXPECT_EQ(log, (Log{"beep", "box:Start of Database", "focus"}));
    EXPECT_EQ(view.texts[Field::Ime], u"first");
}

TEST_F(Cursor, MovingAwayWritesEvenAnUnchangedRecordAndSyncsIt)
{
    start(record(u"one") + record(u"two"));
    cursor.nextRecord();
    cursor.previousRecord();
    // A move writes and syncs the record it leaves without asking whether it changed, so two moves
    // make two of each.
    EXPECT_EQ(fs.faults.writes, 2);
    EXPECT_EQ(fs.faults.syncs, 2);
    EXPECT_EQ(file(), record(u"one") + record(u"two"));
}

TEST_F(Cursor, LeadingBlanksAreStoredThenDroppedOnTheNextShowAndSave)
{
    start(record(u"a") + record(u"b"));
    type(Field::Ime, u"  Doom");
    cursor.nextRecord();
    // A record is 175 bytes, so this is record 1 alone. The blanks are kept on disk and dropped
    // when the record is shown; the next save then writes the text as shown, without them.
    EXPECT_EQ(file().substr(0, 175), record(u"  Doom"));
    cursor.previousRecord();
    EXPECT_EQ(view.texts[Field::Ime], u"Doom");
    cursor.nextRecord();
    EXPECT_EQ(file().substr(0, 175), record(u"Doom"));
}

TEST_F(Cursor, HiddenFieldsAndLineBreaksTravelThroughEverySave)
{
    std::u16string komentar;
    // 33 groups of 4 characters and 2 more make 134. Cut to 100, the text holds 25 whole groups
    // and ends in a complete line break, which must come back from the file intact.
    for (int i = 0; i < 33; ++i)
        komentar += u"ab\r\n";
    komentar += u"cd";
    ASSERT_EQ(komentar.size(), 134u);
    komentar.resize(100);
    // The test never types into Adresa and Telefon. They lose their leading blanks when shown and
    // are written back from the view with the rest, which is why the file ends up with the shorter
    // texts.
    start(record(u"Doom", u"  shooter", u"  12345", u"x") + record(u"b"));
    EXPECT_EQ(view.texts[Field::Adresa], u"shooter");
    EXPECT_EQ(view.texts[Field::Telefon], u"12345");
    type(Field::Komentar, komentar);
    cursor.nextRecord();
    EXPECT_EQ(file().substr(0, 175), record(u"Doom", u"shooter", u"12345", komentar));
}

#ifndef _WIN32
TEST_F(Cursor, WhatAMoveSavedSurvivesTheProcessBeingKilledRightAfter)
{
    // The fixture's own cursor is not started here: it would hold the file, and the child's start
    // would be refused as a second copy.
    writeAll(dir.file(), record(u"one") + record(u"two"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Log childLog;
        FakeView childView(childLog);
        FakeServices childServices(childLog);
        // The child works on the disk directly, without the fault layer.
        NativeFileSystem real;
        RecordCursor childCursor(childView, childServices, real, dir.file());
        // Leaves by _exit so that the child runs no destructors; a normal end could remove the
        // scratch folder the parent still needs.
        if (!childCursor.startUp())
            _exit(1);
        childView.texts[Field::Komentar] = u"0xDEAD";
        childCursor.nextRecord();
        // SIGKILL cannot be caught, so nothing still buffered in the process gets out. What the
        // parent reads was handed to the system by nextRecord. This does not show that it reached
        // the disk; the syncs are counted in another test.
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit code 1 means the child could not start, 2 that it outlived the signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(file(), record(u"one", u"", u"", u"0xDEAD") + record(u"two"));
}
#endif

TEST_F(Cursor, SecondCopyOnTheSameFileIsRefusedAndWritesNothing)
{
    start(record(u"one"));
    Log otherLog;
    FakeView otherView(otherLog);
    FakeServices otherServices(otherLog);
    // Both cursors live in one process and share fs, so the refusal has to work within a process
    // as well.
    RecordCursor second(otherView, otherServices, fs, dir.file());
    EXPECT_FALSE(second.startUp());
    ASSERT_EQ(otherLog.size(), 2u);
    EXPECT_EQ(otherLog[0], "beep");
    EXPECT_NE(otherLog[1].find("another copy"), std::string::npos);
    EXPECT_EQ(file(), record(u"one"));
}

TEST_F(Cursor, StartUpFailureIsReportedAndNothingIsCreated)
{
    fs.faults.open = EROFS;
    EXPECT_FALSE(cursor.startUp());
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "beep");
    EXPECT_TRUE(sawBox(systemReason(EROFS)));
    EXPECT_TRUE(sawBox("ZRV32.dll"));
    EXPECT_FALSE(std::filesystem::exists(pathOf(dir.file())));
    EXPECT_FALSE(cursor.isOpen());
}

TEST_F(Cursor, FileWithMoreRecordsThanCanBeNumberedIsRefused)
{
    writeAll(dir.file(), record(u"one"));
    // Only the reported size is faked; the file has one record. 2147483648 * 175 is 375809638400,
    // which needs the 64-bit suffix, and is one record more than a signed 32-bit number can count.
    fs.faults.size = 2147483648ull * 175;
    EXPECT_FALSE(cursor.startUp());
    EXPECT_TRUE(sawBox("2147483647"));
    EXPECT_EQ(file(), record(u"one"));
}

TEST_F(Cursor, NewAtTheLargestRecordNumberChangesNothing)
{
    writeAll(dir.file(), record(u"one"));
    // The largest count that is still accepted; one more record would get a number that does not
    // fit.
    fs.faults.size = 2147483647ull * 175;
    // create is false so that the file written above stays; the contents passed are not used.
    start(record(u"one"), false);
    EXPECT_EQ(cursor.lastRecord(), 2147483647);
    type(Field::Ime, u"typed");
    cursor.newRecord();
    EXPECT_EQ(log.at(0), "beep");
    EXPECT_TRUE(sawBox("2147483647"));
    EXPECT_EQ(cursor.lastRecord(), 2147483647);
    EXPECT_EQ(cursor.currentRecord(), 1);
    EXPECT_EQ(view.texts[Field::Ime], u"typed");
    // The move is refused before the record on screen is saved, so not even that write happens.
    EXPECT_EQ(fs.faults.writes, 0);
}

enum class Move { New, Next, Back, Exit };

// One way for a save to fail. A case must set cut or sync, because the test reads the error from
// sync when cut is empty.
struct MoveFault {
    const char *label;
    Move move;
    // Bytes that get through before the disk is full. It is optional because 0 is a real case, a
    // write that fails at its first byte.
    std::optional<std::size_t> cut;
    std::optional<int> sync;
    friend std::ostream &operator<<(std::ostream &os, const MoveFault &c) { return os << c.label; }
};

class FailedSave : public Cursor, public testing::WithParamInterface<MoveFault> {};

// The cursor sits on record 2 of 3 with an edit in every box when the save fails.
TEST_P(FailedSave, ChangesNothingAndStopsTheMove)
{
    const std::string before = record(u"one") + record(u"two") + record(u"three");
    start(before);
    cursor.nextRecord();
    log.clear();
    type(Field::Ime, u"edited");
    type(Field::Komentar, u"0xBEEF");
    const auto texts = view.texts;
    const auto counter = view.counter;
    // Set after the move to record 2, which has to succeed.
    fs.faults.writeCut = GetParam().cut;
    fs.faults.sync = GetParam().sync;

    switch (GetParam().move) {
    case Move::New: cursor.newRecord(); break;
    case Move::Next: cursor.nextRecord(); break;
    case Move::Back: cursor.previousRecord(); break;
    case Move::Exit: cursor.exitProgram(); break;
    }

    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "beep");
    EXPECT_TRUE(sawBox("could not be written"));
    // A cut write is reported as ENOSPC, a failed sync with the error the case gave.
    EXPECT_TRUE(sawBox(systemReason(GetParam().cut ? ENOSPC : *GetParam().sync)));
    EXPECT_EQ(std::count(log.begin(), log.end(), "end"), 0);
    // Whatever part of the record was written has been put back: 60 or 100 of its 175 bytes after
    // a cut, all of it after a failed sync.
    EXPECT_EQ(file(), before);
    EXPECT_EQ(view.texts, texts);
    EXPECT_EQ(view.counter, counter);
    EXPECT_EQ(cursor.currentRecord(), 2);
    EXPECT_EQ(cursor.lastRecord(), 3);
    EXPECT_TRUE(cursor.isOpen());

    // Once the fault is gone the same move goes through with the edits.
    log.clear();
    // Nothing here resets the faults, so this relies on a fault firing once and then being used
    // up.
    cursor.exitProgram();
    EXPECT_EQ(log, Log{"end"});
    EXPECT_EQ(file(), record(u"one") + record(u"edited", u"", u"", u"0xBEEF") + record(u"three"));
}

// The cuts cover a write that stores nothing and writes that stop inside the record.
INSTANTIATE_TEST_SUITE_P(Faults, FailedSave,
                         testing::Values(MoveFault{"NewDiskFull", Move::New, 60, {}},
                                         MoveFault{"NextDiskFull", Move::Next, 0, {}},
                                         MoveFault{"BackSyncFails", Move::Back, {}, EIO},
                                         MoveFault{"ExitDiskFull", Move::Exit, 100, {}},
                                         MoveFault{"ExitSyncFails", Move::Exit, {}, EIO}),
                         zrvtest::labelOf<MoveFault>);

TEST_F(Cursor, FailedAppendLeavesTheFileAtItsOldLength)
{
    start(record(u"one") + record(u"two"));
    type(Field::Ime, u"ONE");
    fs.faults.writeCut = 100; // the save of record 1 goes through, the blank record does not
    // Lets one write pass, so the fault meets the append and not the save before it.
    fs.faults.writesBefore = 1;
    cursor.newRecord();
    EXPECT_EQ(log.at(0), "beep");
    EXPECT_TRUE(sawBox(systemReason(ENOSPC)));
    // The 100 bytes of the blank record that were written are cut off again, back to 350 bytes.
    // The save of record 1 stays, since it was complete.
    EXPECT_EQ(file(), record(u"ONE") + record(u"two"));
    EXPECT_EQ(cursor.lastRecord(), 2);
    EXPECT_EQ(cursor.currentRecord(), 1);
    EXPECT_EQ(view.counter, u"Game  1of 2");
    EXPECT_EQ(view.texts[Field::Ime], u"ONE");
    EXPECT_EQ(log.back(), "focus");
}

TEST_F(Cursor, FailedReadKeepsTheSavedRecordOnScreenAndThePosition)
{
    start(record(u"one") + record(u"two"));
    type(Field::Ime, u"ONE");
    fs.faults.read = EIO;
    fs.faults.readsBefore = 0; // the save undoes from the record start-up read, so the first read is the show's
    cursor.nextRecord();
    EXPECT_EQ(log.at(0), "beep");
    EXPECT_TRUE(sawBox("could not be read"));
    // The position moves on only once the next record has been read, so the counter and the boxes
    // still belong to record 1, whose edit is already in the file.
    EXPECT_EQ(cursor.currentRecord(), 1);
    EXPECT_EQ(view.counter, u"Game  1of 2");
    EXPECT_EQ(view.texts[Field::Ime], u"ONE");
    EXPECT_EQ(file(), record(u"ONE") + record(u"two"));
    EXPECT_EQ(log.back(), "focus");
}

} // namespace

namespace {

// What happens to the name while the notebook is open.
struct NameChange {
    const char *label;
    bool replaced;      // another file renamed over it; otherwise the file removed
    bool savedTaken;    // a ".saved" already there, which is not the program's
    bool savedPutAfter; // a file put at ".saved" after the program's first copy
    friend std::ostream &operator<<(std::ostream &os, const NameChange &c) { return os << c.label; }
};

class LostName : public Cursor, public testing::WithParamInterface<NameChange> {
protected:
    // Records 24 and 25: 24 straddles the first page boundary, so its save
    // goes through the journal.
    static std::string numbered(int first, int last)
    {
        // The names differ by one letter, from B for record 1 to Z for record 25, so a record
        // saved in the wrong place shows. Beyond 25 they would no longer be letters.
        std::string bytes;
        for (int n = first; n <= last; ++n)
            bytes += record(u"game " + std::u16string(1, char16_t(u'A' + n)));
        return bytes;
    }
    int boxesNaming(const std::string &text) const
    {
        // Counts the boxes instead of looking for one, so a message told twice fails the test. The
        // text may be part of a longer name: one ending in .saved is also found in .saved.2.
        return int(std::count_if(log.begin(), log.end(), [&](const std::string &line) {
            return line.rfind("box:", 0) == 0 && line.find(text) != std::string::npos;
        }));
    }
};

TEST_P(LostName, SavesGoToACopyBesideTheNameAndTheUserIsToldOnce)
{
    const NameChange change = GetParam();
    // Record 24 fills bytes 4025 to 4199 and so crosses 4096; record 25 lies wholly behind it.
    start(numbered(1, 25));
    const std::string journal = journalNameOf(dir.file());
    ASSERT_EQ(cursor.goToRecord(24), RecordCursor::GoToResult::Shown);
    type(Field::Ime, u"saved before");
    cursor.nextRecord();
    // Without a journal at this point, the later checks that it is gone would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(pathOf(journal))) << "the save of record 24 keeps a journal";

    const std::string other = "another notebook, put in place by a sync tool";
    const std::string foreignSaved = "a copy someone else keeps";
    if (change.savedTaken)
        writeAll(dir.file("ZRV32.dll.saved"), foreignSaved);
    // Written under another name first, so that the rename swaps it in as one step.
    if (change.replaced)
        writeAll(dir.file("other.dll"), other);
    std::error_code failed;
#ifdef _WIN32
    // Windows may refuse to rename a file over one that is open (wine does,
    // and so does a file system without the POSIX rename), and keeps the name
    // of an open file that is deleted while it is open; the name is then lost
    // by moving the open file away first, as a tool that keeps the old copy does.
    if (change.replaced)
        std::filesystem::rename(pathOf(dir.file("other.dll")), pathOf(dir.file()), failed);
    if (!change.replaced || failed) {
        // The refused rename left its error here, and the same variable is checked after the next
        // one.
        failed.clear();
        std::filesystem::rename(pathOf(dir.file()), pathOf(dir.file("moved away.dll")), failed);
        ASSERT_FALSE(failed) << "moving the open notebook away: " << failed.message();
        if (change.replaced)
            std::filesystem::rename(pathOf(dir.file("other.dll")), pathOf(dir.file()), failed);
    }
#else
    // Either way the open notebook keeps its contents but loses its name, so what the cursor holds
    // and what the path leads to are now different things.
    if (change.replaced)
        std::filesystem::rename(pathOf(dir.file("other.dll")), pathOf(dir.file()), failed);
    else
        std::filesystem::remove(pathOf(dir.file()), failed);
#endif
    ASSERT_FALSE(failed) << "changing the open notebook's name: " << failed.message();
    ASSERT_EQ(std::filesystem::exists(pathOf(dir.file())), change.replaced);
    log.clear();

    // Two saves: record 25, and record 24 again, which would keep a journal.
    type(Field::Ime, u"saved after");
    // The first save after the name was lost, and so the one that makes the copy and tells the
    // user.
    cursor.previousRecord();
    if (change.savedPutAfter) {
        // The copy must already be at .saved, or the rename below would not take its place away.
        ASSERT_EQ(boxesNaming(dir.file("ZRV32.dll.saved")), 1) << testing::PrintToString(log);
        // Renamed over it, as a sync tool puts its files.
        writeAll(dir.file("theirs.saved"), foreignSaved);
        std::filesystem::rename(pathOf(dir.file("theirs.saved")), pathOf(dir.file("ZRV32.dll.saved")), failed);
#ifdef _WIN32
        // Windows may refuse to rename over a file that is open, as the copy
        // is: nothing can then take its place.
        if (failed)
            GTEST_SKIP() << "the copy held open could not be renamed over: " << failed.message();
#endif
        ASSERT_FALSE(failed) << failed.message();
    }
    type(Field::Komentar, u"0x24");
    // Saves record 24 once more. If the copy was replaced meanwhile, this save has to notice and
    // go to the next free name.
    cursor.nextRecord();

    const bool taken = change.savedTaken || change.savedPutAfter;
    const std::string saved = dir.file(taken ? "ZRV32.dll.saved.2" : "ZRV32.dll.saved");
    // The copy is a whole notebook: records 1 to 23 that were not touched, the edit of record 24
    // from before the loss together with the new one, and record 25.
    const std::string expected = numbered(1, 23) + record(u"saved before", u"", u"", u"0x24") + record(u"saved after");
    EXPECT_EQ(readAll(saved), expected);
    // When the name ends in .saved.2, an earlier box about plain .saved does not match, so one is
    // right in every case.
    EXPECT_EQ(boxesNaming(saved), 1) << testing::PrintToString(log);
    // Told again when the copy had to move to another name.
    EXPECT_EQ(std::count(log.begin(), log.end(), "beep"), change.savedPutAfter ? 2 : 1);
    EXPECT_EQ(cursor.currentRecord(), 25);
    if (change.replaced) {
        // The file now at the name is not the program's, and no save may have written into it.
        EXPECT_EQ(file(), other);
    } else {
        EXPECT_FALSE(std::filesystem::exists(pathOf(dir.file())));
    }
    // A journal left here would stand beside a name that no longer leads to the notebook it was
    // made for.
    EXPECT_FALSE(std::filesystem::exists(pathOf(journal)));
    if (taken) {
        EXPECT_EQ(readAll(dir.file("ZRV32.dll.saved")), foreignSaved);
    }

    // The end saves once more, into the copy, and says nothing again.
    log.clear();
    type(Field::Adresa, u"at the end");
    cursor.exitProgram();
    // No beep and no box: the user already knows where the copy is.
    EXPECT_EQ(log, Log{"end"});
    EXPECT_EQ(readAll(saved),
              numbered(1, 23) + record(u"saved before", u"", u"", u"0x24") + record(u"saved after", u"at the end"));
    if (change.replaced) {
        EXPECT_EQ(file(), other);
    }
    EXPECT_FALSE(std::filesystem::exists(pathOf(journal)));
    if (taken) {
        EXPECT_EQ(readAll(dir.file("ZRV32.dll.saved")), foreignSaved);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, LostName,
                         testing::Values(NameChange{"Replaced", true, false, false},
                                         NameChange{"Removed", false, false, false},
                                         NameChange{"ReplacedWithSavedTaken", true, true, false},
                                         NameChange{"ReplacedThenSavedTaken", true, false, true},
                                         NameChange{"RemovedThenSavedTaken", false, false, true}),
                         zrvtest::labelOf<NameChange>);

} // namespace

namespace {

// The notebook's folder removed while it is open: no copy can be made beside
// the name, and only EXIT, with a place the user chooses, lets the program
// end with the games kept.
struct NoCopyPossible {
    const char *label;
    bool chosen; // the user chose a place; otherwise called the question off
    friend std::ostream &operator<<(std::ostream &os, const NoCopyPossible &c) { return os << c.label; }
};

// Does not build on Cursor, because the notebook needs a folder of its own that can be removed
// while the scratch folder around it remains.
class LostNameNoCopy : public testing::TestWithParam<NoCopyPossible> {};

TEST_P(LostNameNoCopy, ExitKeepsTheNotebookWhereTheUserChooses)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps a folder that holds an open file";
#else
    const NoCopyPossible param = GetParam();
    ScratchDir dir;
    const std::string folder = dir.file("notebook");
    std::filesystem::create_directory(pathOf(folder));
    const std::string name = folder + "/ZRV32.dll";
    writeAll(name, record(u"one") + record(u"two"));
    Log log;
    FakeView view{log};
    FakeServices services{log};
    NativeFileSystem fs;
    RecordCursor cursor{view, services, fs, name};
    ASSERT_TRUE(cursor.startUp());
    // The cursor still holds the file open, so its records can be read although neither file nor
    // folder has a name any more.
    std::filesystem::remove_all(pathOf(folder));

    view.texts[Field::Ime] = u"one, edited";
    log.clear();
    cursor.nextRecord();
    ASSERT_EQ(log.size(), 3u) << testing::PrintToString(log);
    // The move cannot save, so the box sends the user to EXIT, and the cursor stays on record 1
    // with the edit in the view.
    EXPECT_NE(log[1].find("press EXIT and choose where"), std::string::npos) << log[1];
    EXPECT_EQ(cursor.currentRecord(), 1);

    const std::string kept = dir.file("kept elsewhere.dll");
    // Leaving keepAt unset stands for a user who calls the question off.
    if (param.chosen)
        services.keepAt = kept;
    log.clear();
    cursor.exitProgram();
    // The user is asked once, with the usual name of the copy as the suggestion.
    EXPECT_EQ(services.count("ask:ZRV32.dll.saved"), 1) << testing::PrintToString(log);
    if (!param.chosen) {
        // Without a place the program must not end: the edit is still nowhere but in the view.
        EXPECT_EQ(services.count("end"), 0);
        EXPECT_TRUE(cursor.isOpen());
        EXPECT_FALSE(std::filesystem::exists(pathOf(kept)));
        return;
    }
    EXPECT_EQ(log.back(), "end");
    EXPECT_FALSE(cursor.isOpen());
    // Record 2 was not on screen, so it can only have come from the notebook still held open.
    EXPECT_EQ(readAll(kept), record(u"one, edited") + record(u"two"));
#endif
}

INSTANTIATE_TEST_SUITE_P(Answers, LostNameNoCopy,
                         testing::Values(NoCopyPossible{"PlaceChosen", true}, NoCopyPossible{"CalledOff", false}),
                         zrvtest::labelOf<NoCopyPossible>);

} // namespace

namespace {

// The note an end from outside left after a lost name: told once, at the
// next start, with the copy's name escaped, the data file as it was.
struct KeptNote {
    const char *label;
    const char *copyName; // as the note holds it
    const char *shown;    // as the message shows it
    friend std::ostream &operator<<(std::ostream &os, const KeptNote &c) { return os << c.label; }
};

class KeptNoteAtStart : public Cursor, public testing::WithParamInterface<KeptNote> {};

TEST_P(KeptNoteAtStart, IsToldOnceAndLeavesTheDataFileAsItIs)
{
    const KeptNote note = GetParam();
    const std::string notebook = record(u"the other notebook");
    writeAll(dir.file(), notebook);
    writeAll(keptNoteNameOf(dir.file()), note.copyName);
    // Calls startUp directly, since start() would clear the log that holds the message.
    ASSERT_TRUE(cursor.startUp());
    ASSERT_EQ(log.size(), 2u) << testing::PrintToString(log);
    EXPECT_EQ(log[0], "beep");
    // The text must stand at the start of the line, and the comma pins the end of the name, so a
    // longer or unescaped name fails.
    EXPECT_EQ(log[1].rfind(std::string("box:Your last changes were kept in ") + note.shown + ",", 0), 0u) << log[1];
    // Removing the note is what keeps the next start from telling it again.
    EXPECT_FALSE(std::filesystem::exists(pathOf(keptNoteNameOf(dir.file()))));

    // Lets go of the file; otherwise the second cursor below would be refused as another copy. The
    // save on exit writes the same bytes back.
    cursor.exitProgram();
    EXPECT_EQ(file(), notebook);
    log.clear();
    RecordCursor again{view, services, fs, dir.file()};
    ASSERT_TRUE(again.startUp());
    EXPECT_EQ(log, Log{}) << "told a second time";
}

// In the second case the line break is shown as a backslash and n, and byte 0x1B as the four
// characters \x1B, so neither reaches the message raw.
INSTANTIATE_TEST_SUITE_P(Notes, KeptNoteAtStart,
                         testing::Values(KeptNote{"NextFreeCopy", "ZRV32.dll.saved.2", "ZRV32.dll.saved.2"},
                                         KeptNote{"ControlCharacters", "ZRV32\n.dll\x1b[2J", "ZRV32\\n.dll\\x1B[2J"}),
                         zrvtest::labelOf<KeptNote>);

#ifndef _WIN32
// A link put at the note's name is replaced, not written through.
TEST(KeptNoteLeft, ReplacesALinkAtItsNameInsteadOfFollowingIt)
{
    ScratchDir dir;
    const std::string victim = dir.file("victim");
    writeAll(victim, "not to be written");
    std::filesystem::create_symlink(pathOf(victim), pathOf(keptNoteNameOf(dir.file())));
    NativeFileSystem fs;
    // Qualified because plain LostName would name the test fixture above.
    leaveKeptNote(fs, dir.file(), zrv::LostName{NameLeads::Elsewhere, "ZRV32.dll.saved"});
    EXPECT_EQ(readAll(victim), "not to be written");
    // is_symlink looks at the entry itself and does not follow it, so this shows that a plain file
    // has taken the link's place.
    EXPECT_FALSE(std::filesystem::is_symlink(pathOf(keptNoteNameOf(dir.file()))));
    EXPECT_EQ(readAll(keptNoteNameOf(dir.file())), "ZRV32.dll.saved");
}
#endif

} // namespace
