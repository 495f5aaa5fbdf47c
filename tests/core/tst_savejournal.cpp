// A save of a record that straddles a page boundary, cut short by the end of
// the process: the kernel can stop such a write between the two pages, and
// the next start must find the record whole.
#include "fakeview.h"
#include "faultyfilesystem.h"
#include "recordbytes.h"
#include "scratchdir.h"
#include "testnames.h"

#include "nativefilesystem.h"
#include "filesystem.h"
#include "recordcursor.h"
#include "textops.h"
#include "recordfile.h"
#include "savejournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace zrv;
using zrvtest::pathOf;
using zrvtest::readAll;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

constexpr std::size_t kRec = Zapis::Size;

// The name at both ends of the record, so that a record cut anywhere differs
// from the old one and from the new one.
Zapis named(const std::string &name)
{
    const std::u16string text(name.begin(), name.end());
    Zapis z;
    z.assign(Field::Ime, text);
    z.assign(Field::Komentar, text);
    return z;
}

std::string recordBytes(const std::string &name)
{
    return zrvtest::bytesOf(named(name));
}

std::string records(int count, const std::string &prefix = "r")
{
    std::string bytes;
    for (int n = 1; n <= count; ++n)
        bytes += recordBytes(prefix + std::to_string(n));
    return bytes;
}

bool holdsNoEntry(const std::string &journal)
{
    const std::string bytes = readAll(journal);
    return !bytes.empty() && !decodeJournal(std::span(reinterpret_cast<const std::byte *>(bytes.data()), bytes.size()));
}

bool exists(const std::string &name)
{
    return std::filesystem::exists(pathOf(name));
}

struct KilledSave {
    const char *label;
    std::string before;     // the file before the save
    std::int32_t record;    // the record saved
    std::size_t cut;        // bytes of the data file's write that reached it
    std::string after;      // the file the next start must leave
    bool torn;              // whether the cut left the record part old, part new
    friend std::ostream &operator<<(std::ostream &os, const KilledSave &c) { return os << c.label; }
};

// Saves "new" into the record and ends the process after cut bytes of the
// data file's write, leaving whatever was on disk by then.
void saveAndDie(const std::string &name, std::int32_t record, std::size_t cut)
{
    zrvtest::FaultyFileSystem fs;
    RecordFile file(fs, name);
    fs.faults.writeCut = cut;
    fs.faults.writesBefore = 1; // the journal's write goes first
    fs.faults.cutKills = true;
    EXPECT_THROW(file.write(record, named("new")), zrvtest::Killed);
}

std::string withRecord(std::string file, std::int32_t n, const std::string &bytes)
{
    return file.replace(std::size_t(n - 1) * kRec, kRec, bytes);
}

class KilledDuringASave : public testing::TestWithParam<KilledSave> {};

// The next start after the kill, on the file as the kill left it.
TEST_P(KilledDuringASave, TheNextStartFinishesOnlyASaveCutInTwo)
{
    const auto &c = GetParam();
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, c.before);
    saveAndDie(name, c.record, c.cut);
    ASSERT_EQ(readAll(name) != c.after, c.torn);
    ASSERT_TRUE(exists(journalNameOf(name)));

    NativeFileSystem fs;
    // A reader must not take the half-written record for a record.
    if (c.torn) {
        EXPECT_THROW(RecordFile(fs, name, RecordFile::Access::ReadOnly), FileError);
    }

    RecordFile file(fs, name);
    EXPECT_EQ(readAll(name), c.after);
    EXPECT_EQ(file.length(), c.after.size());
    ASSERT_TRUE(file.foundJournal());
    EXPECT_EQ(file.foundJournal()->state, c.torn ? SaveState::Torn : SaveState::NotBegun);
    EXPECT_FALSE(exists(journalNameOf(name)));
    EXPECT_FALSE(exists(journalNameOf(name) + ".aside"));
    file.close();
    RecordFile reader(fs, name, RecordFile::Access::ReadOnly);
    EXPECT_EQ(zrvtest::readRecord(reader, c.record).toBytes(), named(c.torn ? "new" : "r24").toBytes());
}

// Record 24 is the first to straddle the first page boundary, at byte 4096.
INSTANTIATE_TEST_SUITE_P(
    Cases, KilledDuringASave,
    testing::Values(
        KilledSave{"CutAtThePageBoundary", records(30), 24, 4096 - 23 * kRec,
                   withRecord(records(30), 24, recordBytes("new")), true},
        KilledSave{"CutBeforeTheFirstByte", records(30), 24, 0, records(30), false},
        KilledSave{"AppendCutAtThePageBoundary", records(23), 24, 4096 - 23 * kRec,
                   records(23) + recordBytes("new"), true},
        KilledSave{"AppendPastAPartialRecordCutAtThePageBoundary", records(23) + std::string(50, 'p'), 25,
                   4096 - 23 * kRec - 50,
                   records(23) + std::string(50, 'p') + std::string(kRec - 50, ' ') + recordBytes("new"), true}),
    zrvtest::labelOf<KilledSave>);

// Every way a kill can leave a save that crosses a page boundary, on records
// in place, appended, and appended past a partial last record: the restart
// finds the record as it was, or as saved, never part of each, and never
// takes the file for another one.
TEST(SaveJournal, EveryCutAKillCanMakeIsSettledWholeOnRestart)
{
    ScratchDir dir;
    const std::string name = dir.file();
    int torn = 0;
    for (std::int32_t record = 2; record <= 120; ++record) {
        const std::uint64_t offset = std::uint64_t(record - 1) * kRec;
        for (const std::string &before : {records(120), records(record - 1), records(record - 2) + std::string(60, 'p')}) {
            const std::uint64_t start = std::min<std::uint64_t>(offset, before.size());
            const std::size_t size = std::size_t(offset + kRec - start);
            if (!crossesPage(start, size))
                continue;
            std::string after = before;
            after.resize(std::size_t(offset), ' ');
            after += recordBytes("new");
            after += before.size() > offset + kRec ? before.substr(std::size_t(offset + kRec)) : std::string();
            std::vector<std::size_t> cuts{0, size};
            for (std::uint64_t page = (start / 4096 + 1) * 4096; page < start + size; page += 4096)
                cuts.push_back(std::size_t(page - start));
            for (std::size_t cut : cuts) {
                SCOPED_TRACE("record " + std::to_string(record) + ", a file of " + std::to_string(before.size())
                             + " bytes, cut after " + std::to_string(cut) + " bytes");
                writeAll(name, before);
                saveAndDie(name, record, cut);
                NativeFileSystem fs;
                RecordFile file(fs, name);
                ASSERT_TRUE(file.foundJournal());
                const SaveState state = file.foundJournal()->state;
                ASSERT_NE(state, SaveState::Foreign);
                torn += state == SaveState::Torn;
                file.close();
                ASSERT_EQ(readAll(name), cut == 0 ? before : after);
                ASSERT_FALSE(exists(journalNameOf(name)));
            }
        }
    }
    EXPECT_GT(torn, 0);
}

struct PutBack {
    const char *label;
    std::string backup; // copied over the data file after the kill, journal left
    SaveState state;    // what the journal's save is judged to be on it
    friend std::ostream &operator<<(std::ostream &os, const PutBack &c) { return os << c.label; }
};

class BackupPutBackAfterAKill : public testing::TestWithParam<PutBack> {};

// A copy from before the session, put back over the cut file: the journal
// belongs to another file now and must not change it. Only a record that
// shows neither side of the save makes the journal worth keeping, and the
// user hears of that once.
TEST_P(BackupPutBackAfterAKill, IsLeftAsItIs)
{
    const auto &c = GetParam();
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, records(30));
    saveAndDie(name, 24, 4096 - 23 * kRec);
    const std::string journal = readAll(journalNameOf(name));
    writeAll(name, c.backup);

    zrvtest::Log log;
    zrvtest::FakeView view(log);
    zrvtest::FakeServices services(log);
    NativeFileSystem fs;
    {
        RecordFile file(fs, name);
        ASSERT_TRUE(file.foundJournal());
        EXPECT_EQ(file.foundJournal()->state, c.state);
    }
    EXPECT_EQ(readAll(name), c.backup);
    EXPECT_FALSE(exists(journalNameOf(name)));
    const std::string aside = journalNameOf(name) + ".aside";
    if (c.state == SaveState::Foreign)
        EXPECT_EQ(readAll(aside), journal);
    else
        EXPECT_FALSE(exists(aside));

    // The same again through the program's start, twice: a second journal
    // that fits nothing takes the next free name, and is told of once.
    writeAll(journalNameOf(name), journal);
    for (int start = 0; start < 2; ++start) {
        RecordCursor cursor(view, services, fs, name);
        ASSERT_TRUE(cursor.startUp());
    }
    EXPECT_EQ(readAll(name), c.backup);
    const std::string told = "box:" + journalNameOf(name) + " held a save that was never finished";
    const auto tells = std::count_if(log.begin(), log.end(), [&](const std::string &line) {
        return line.rfind(told, 0) == 0;
    });
    EXPECT_EQ(tells, c.state == SaveState::Foreign ? 1 : 0);
    EXPECT_EQ(exists(aside + ".2"), c.state == SaveState::Foreign);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupPutBackAfterAKill,
    testing::Values(
        // The usual backup: taken before the session, so record 24 as it was.
        PutBack{"WithTheRecordAsBeforeTheSave", withRecord(records(30), 3, recordBytes("edited")),
                SaveState::NotBegun},
        PutBack{"WithTheRecordAsTheSaveWroteIt", withRecord(records(30, "b"), 24, recordBytes("new")),
                SaveState::Done},
        PutBack{"WithTheRecordAsNeither", records(30, "b"), SaveState::Foreign},
        PutBack{"ShorterThanTheRecord", records(20), SaveState::Foreign}),
    zrvtest::labelOf<PutBack>);

// Something by the journal's name that no save leaves: never read (a sparse
// file of 8 GiB would take as much memory), passed over by readers, and kept
// under another name at the program's start, which tells of it by the
// journal's name.
struct NotAJournalCase {
    const char *label;
    void (*make)(const std::string &journal);
    const char *what; // as told
    friend std::ostream &operator<<(std::ostream &os, const NotAJournalCase &c) { return os << c.label; }
};

class NotAJournal : public testing::TestWithParam<NotAJournalCase> {};

TEST_P(NotAJournal, IsKeptAsideUnreadAndTheFileOpens)
{
    ScratchDir dir;
    const std::string name = dir.file();
    const std::string journal = journalNameOf(name);
    writeAll(name, records(3));
    GetParam().make(journal);
    NativeFileSystem fs;
    {
        RecordFile reader(fs, name, RecordFile::Access::ReadOnly);
        EXPECT_EQ(zrvtest::readRecord(reader, 2), named("r2"));
        reader.close();
    }
    zrvtest::Log log;
    zrvtest::FakeView view(log);
    zrvtest::FakeServices services(log);
    {
        RecordCursor cursor(view, services, fs, name);
        ASSERT_TRUE(cursor.startUp());
    }
    EXPECT_EQ(readAll(name), records(3));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pathOf(journal))));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(pathOf(journal + ".aside"))));
    const std::string told = "box:" + journal + " is not a save journal of this program: it is " + GetParam().what
                             + ", which no save leaves. It was kept as " + journal + ".aside, and " + name
                             + " was left as it is.";
    EXPECT_EQ(std::count(log.begin(), log.end(), told), 1) << testing::PrintToString(log);
}

const NotAJournalCase kNotAJournal[] = {
    {"SparseEightGiB",
     [](const std::string &j) {
         writeAll(j, "");
         std::filesystem::resize_file(pathOf(j), std::uintmax_t(8) << 30);
     },
     "a file of 8589934592 bytes"},
    {"OneByteTooLarge", [](const std::string &j) { writeAll(j, std::string(kMaxJournalSize + 1, 'x')); },
     "a file of 4097 bytes"},
    {"Directory", [](const std::string &j) { std::filesystem::create_directory(pathOf(j)); }, "a directory"},
    {"SomeonesOwnSmallFile", [](const std::string &j) { writeAll(j, "notes on the boss fight\n"); },
     "a file that does not begin as a save journal does"},
    {"ATagOfAnotherProgram", [](const std::string &j) { writeAll(j, "ZRVSAVE9" + std::string(60, 'x')); },
     "a file that does not begin as a save journal does"},
#ifndef _WIN32
    {"Fifo", [](const std::string &j) { ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0); }, "a FIFO (a named pipe)"},
    {"LinkToADevice", [](const std::string &j) { std::filesystem::create_symlink("/dev/zero", pathOf(j)); },
     "a device"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, NotAJournal, testing::ValuesIn(kNotAJournal), zrvtest::labelOf<NotAJournalCase>);

// Something by the journal's name that cannot be read at all is no save of
// this program's either: readers pass it over, and the program's start keeps
// it aside and tells of it by the journal's name, with the system's reason.
// Root reads any file, so another user's journal is a refusal made up.
struct UnreadableCase {
    const char *label;
    void (*make)(const std::string &journal);
    bool refused; // every read of the journal's name refused with EACCES
    int told;     // the errno whose reason is told
    friend std::ostream &operator<<(std::ostream &os, const UnreadableCase &c) { return os << c.label; }
};

class UnreadableJournal : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableJournal, IsPassedOverAndKeptAside)
{
    const UnreadableCase &c = GetParam();
    ScratchDir dir;
    const std::string name = dir.file();
    const std::string journal = journalNameOf(name);
    writeAll(name, records(3));
    c.make(journal);
    zrvtest::FaultyFileSystem fs;
    if (c.refused)
        fs.faults.unreadable = journal;
    {
        RecordFile reader(fs, name, RecordFile::Access::ReadOnly);
        EXPECT_EQ(zrvtest::readRecord(reader, 2), named("r2"));
        reader.close();
    }
    zrvtest::Log log;
    zrvtest::FakeView view(log);
    zrvtest::FakeServices services(log);
    {
        RecordCursor cursor(view, services, fs, name);
        ASSERT_TRUE(cursor.startUp());
    }
    EXPECT_EQ(readAll(name), records(3));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pathOf(journal))));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(pathOf(journal + ".aside"))));
    const std::string told = "box:" + journal + " could not be read (" + systemReason(c.told)
                             + "), so it is no save journal this program can use. It was kept as " + journal
                             + ".aside, and " + name + " was left as it is.";
    EXPECT_EQ(std::count(log.begin(), log.end(), told), 1) << testing::PrintToString(log);
}

const UnreadableCase kUnreadable[] = {
    {"AnotherUsersFile", [](const std::string &j) { writeAll(j, "not for this user"); }, true, EACCES},
#ifndef _WIN32
    {"LinkLoop", [](const std::string &j) { std::filesystem::create_symlink(pathOf(j).filename(), pathOf(j)); },
     false, ELOOP},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableJournal, testing::ValuesIn(kUnreadable),
                         zrvtest::labelOf<UnreadableCase>);

// The journal is only ever a file the program made itself. A link at its
// name, dangling or leading to some file, or a file put there by someone
// else, before the first save that needs the journal or in the place of the
// one kept between saves, is never written through: it is kept aside, as a
// journal found at the start is, and the save goes through a journal of its
// own. The link's target keeps its bytes, or stays missing.
enum class PutWhen { BeforeOpen, AfterOpen, OverTheKeptJournal };

struct AtJournalName {
    const char *label;
    PutWhen when;
    bool link;         // a symbolic link to the target; otherwise a file of the target's bytes
    bool targetThere;
    friend std::ostream &operator<<(std::ostream &os, const AtJournalName &c) { return os << c.label; }
};

class SomethingAtTheJournalsName : public testing::TestWithParam<AtJournalName> {};

TEST_P(SomethingAtTheJournalsName, IsNeverWrittenThrough)
{
    const AtJournalName &c = GetParam();
    ScratchDir dir;
    const std::string name = dir.file();
    const std::string journal = journalNameOf(name);
    const std::string target = dir.file("target");
    const std::string targetBytes(500, 't');
    writeAll(name, records(30));
    if (c.targetThere)
        writeAll(target, targetBytes);
    const auto put = [&] {
        if (!c.link) {
            writeAll(journal, targetBytes);
            return true;
        }
        std::error_code refused;
        std::filesystem::create_symlink(pathOf(target), pathOf(journal), refused);
        return !refused;
    };

    NativeFileSystem fs;
    if (c.when == PutWhen::BeforeOpen && !put())
        GTEST_SKIP() << "no symbolic link can be made here (it may need a privilege)";
    RecordFile file(fs, name);
    if (c.when == PutWhen::OverTheKeptJournal) {
        file.write(24, named("first"));
        std::filesystem::rename(pathOf(journal), pathOf(dir.file("moved")));
    }
    if (c.when != PutWhen::BeforeOpen && !put()) {
        file.close();
        GTEST_SKIP() << "no symbolic link can be made here (it may need a privilege)";
    }
    file.write(24, named("new"));
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(pathOf(journal))));
    EXPECT_TRUE(holdsNoEntry(journal));
    EXPECT_EQ(file.keptFromJournalName(), std::vector<std::string>{journal + ".aside"});
    file.close();

    EXPECT_EQ(readAll(name), records(23) + recordBytes("new") + records(30).substr(24 * kRec));
    if (c.targetThere)
        EXPECT_EQ(readAll(target), targetBytes);
    else
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pathOf(target))));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pathOf(journal))));
    const auto kept = std::filesystem::symlink_status(pathOf(journal + ".aside"));
    if (c.link)
        EXPECT_TRUE(std::filesystem::is_symlink(kept));
    else
        EXPECT_EQ(readAll(journal + ".aside"), targetBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SomethingAtTheJournalsName,
    testing::Values(AtJournalName{"DanglingLinkBeforeOpen", PutWhen::BeforeOpen, true, false},
                    AtJournalName{"DanglingLinkAfterOpen", PutWhen::AfterOpen, true, false},
                    AtJournalName{"LinkToAFileAfterOpen", PutWhen::AfterOpen, true, true},
                    AtJournalName{"LinkOverTheKeptJournal", PutWhen::OverTheKeptJournal, true, true},
                    AtJournalName{"FileAfterOpen", PutWhen::AfterOpen, false, false},
                    AtJournalName{"FileOverTheKeptJournal", PutWhen::OverTheKeptJournal, false, false}),
    zrvtest::labelOf<AtJournalName>);

TEST(SaveJournal, AJournalCutShortIsDropped)
{
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, records(30));
    JournalEntry entry{23 * kRec, 30 * kRec, {}, {}};
    const std::string fresh = recordBytes("new");
    for (char ch : fresh)
        entry.data.push_back(std::byte(ch));
    entry.old = entry.data;
    auto bytes = encodeJournal(entry);
    ASSERT_EQ(decodeJournal(bytes), entry);
    bytes.pop_back();
    EXPECT_FALSE(decodeJournal(bytes));
    writeAll(journalNameOf(name), std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()));

    NativeFileSystem fs;
    RecordFile file(fs, name);
    EXPECT_EQ(readAll(name), records(30));
    EXPECT_FALSE(exists(journalNameOf(name)));
}

// A journal as the program wrote it before its entries took the second tag:
// tag ZRVSAVE1, the numbers, the bytes and FNV-1a over all of that.
std::string firstTagJournal(std::uint64_t start, std::uint64_t oldLength, const std::string &data,
                            const std::string &old)
{
    std::string out = "ZRVSAVE1";
    const auto put = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(char((value >> (8 * i)) & 0xFF));
    };
    put(start, 8);
    put(oldLength, 8);
    put(data.size(), 4);
    put(old.size(), 4);
    out += data;
    out += old;
    std::uint64_t h = 14695981039346656037ull;
    for (char c : out)
        h = (h ^ std::uint64_t(static_cast<unsigned char>(c))) * 1099511628211ull;
    put(h, 8);
    return out;
}

// A save cut in two by a kill under the program as it was before: the next
// start still finishes it from that journal, and still drops one whose
// checksum does not hold.
TEST(SaveJournal, AJournalOfTheFirstTagIsStillSettled)
{
    const std::string before = records(30);
    const std::string fresh = recordBytes("new");
    const std::size_t onFirstPage = 4096 - 23 * kRec;
    const std::string cut
        = withRecord(before, 24, fresh.substr(0, onFirstPage) + before.substr(23 * kRec + onFirstPage, kRec - onFirstPage));
    const std::string journal = firstTagJournal(23 * kRec, before.size(), fresh, before.substr(23 * kRec, kRec));
    for (const bool spoiled : {false, true}) {
        SCOPED_TRACE(spoiled ? "checksum spoiled" : "as written");
        ScratchDir dir;
        const std::string name = dir.file();
        writeAll(name, cut);
        std::string left = journal;
        if (spoiled)
            left[40] ^= 1;
        writeAll(journalNameOf(name), left);

        NativeFileSystem fs;
        RecordFile file(fs, name);
        ASSERT_TRUE(file.foundJournal());
        EXPECT_EQ(file.foundJournal()->entry.has_value(), !spoiled);
        if (!spoiled) {
            EXPECT_EQ(file.foundJournal()->state, SaveState::Torn);
        }
        EXPECT_EQ(readAll(name), spoiled ? cut : withRecord(before, 24, fresh));
        EXPECT_FALSE(exists(journalNameOf(name)));
        EXPECT_FALSE(exists(journalNameOf(name) + ".aside"));
    }
}

// While the program runs the journal is kept, cleared, between saves; it is
// gone when the program closes the file. A save reported as failed is not
// finished by the next start.
TEST(SaveJournal, IsClearedAfterEverySaveAndGoneAfterClose)
{
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, records(30));
    zrvtest::FaultyFileSystem fs;
    {
        RecordFile file(fs, name);
        file.write(24, named("new"));
        EXPECT_TRUE(holdsNoEntry(journalNameOf(name)));
        fs.faults.writeCut = 71;
        fs.faults.writesBefore = 1;
        EXPECT_THROW(file.write(24, named("failed")), FileError);
        EXPECT_TRUE(holdsNoEntry(journalNameOf(name)));
        file.close();
        EXPECT_FALSE(exists(journalNameOf(name)));
    }
    const std::string saved = records(23) + recordBytes("new") + records(30).substr(24 * kRec);
    EXPECT_EQ(readAll(name), saved);
    RecordFile again(fs, name);
    EXPECT_EQ(readAll(name), saved);
}

// A directory the journal cannot be made in (one the user may not write in)
// must not keep the records that need it from being saved at all.
TEST(SaveJournal, ASaveGoesAheadWhereNoJournalCanBeKept)
{
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, records(30));
    zrvtest::FaultyFileSystem fs;
    RecordFile file(fs, name);
    fs.faults.open = EACCES;
    file.write(24, named("new"));
    EXPECT_EQ(readAll(name), records(23) + recordBytes("new") + records(30).substr(24 * kRec));
    EXPECT_FALSE(exists(journalNameOf(name)));
    file.close();
}

struct Shown {
    const char *label;
    std::uint64_t oldLength;   // the file's length before the save of record 24
    std::size_t fromNew;       // bytes of the record, from its start, as the save wrote them ...
    std::size_t newTail;       // ... and from its end (a later page new, an earlier one old)
    std::uint64_t length;      // the file's length now
    SaveState state;
    friend std::ostream &operator<<(std::ostream &os, const Shown &c) { return os << c.label; }
};

class SaveStateOfRecord24 : public testing::TestWithParam<Shown> {};

// Record 24 runs from byte 4025 to 4199: 71 bytes on the first page, 104 on
// the second. A kill stops a write only between pages.
TEST_P(SaveStateOfRecord24, IsJudgedPageByPage)
{
    const auto &c = GetParam();
    constexpr std::size_t kFirst = 4096 - 23 * kRec;
    // Every byte differs between the two, so that each cut shows.
    const std::string before(kRec, 'o');
    const std::string after(kRec, 'n');
    JournalEntry entry{23 * kRec, c.oldLength, {}, {}};
    for (char ch : after)
        entry.data.push_back(std::byte(ch));
    if (c.oldLength > 23 * kRec) {
        for (char ch : before)
            entry.old.push_back(std::byte(ch));
    }
    std::string shown = c.oldLength > 23 * kRec ? before : std::string();
    shown.resize(std::size_t(std::min<std::uint64_t>(c.length - 23 * kRec, kRec)), ' ');
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i < c.fromNew || i >= kRec - c.newTail)
            shown[i] = after[i];
    }
    ASSERT_LE(c.fromNew, kFirst);
    EXPECT_EQ(saveStateOf(entry, std::as_bytes(std::span(shown.data(), shown.size())), c.length), c.state);
}

constexpr std::uint64_t kThirty = 30 * kRec;
constexpr std::uint64_t kTwentyThree = 23 * kRec;

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveStateOfRecord24,
    testing::Values(Shown{"AsBefore", kThirty, 0, 0, kThirty, SaveState::NotBegun},
                    Shown{"AsSaved", kThirty, kRec - 104, 104, kThirty, SaveState::Done},
                    Shown{"FirstPageNew", kThirty, 71, 0, kThirty, SaveState::Torn},
                    Shown{"SecondPageNew", kThirty, 0, 104, kThirty, SaveState::Torn},
                    Shown{"CutInsideAPage", kThirty, 70, 0, kThirty, SaveState::Foreign},
                    Shown{"SecondPagePartlyNew", kThirty, 71, 50, kThirty, SaveState::Foreign},
                    Shown{"FileShorterThanBefore", kThirty, 71, 0, kThirty - kRec, SaveState::Foreign},
                    Shown{"AppendCutAtThePage", kTwentyThree, 71, 0, 4096, SaveState::Torn},
                    Shown{"AppendCutButLonger", kTwentyThree, 71, 0, 4100, SaveState::Foreign},
                    Shown{"AppendNotBegun", kTwentyThree, 0, 0, kTwentyThree, SaveState::NotBegun}),
    zrvtest::labelOf<Shown>);

TEST(SaveJournal, OnlyWritesAcrossAPageBoundaryNeedIt)
{
    EXPECT_FALSE(crossesPage(0, kRec));
    EXPECT_FALSE(crossesPage(22 * kRec, kRec)); // ends at byte 4024
    EXPECT_TRUE(crossesPage(23 * kRec, kRec));  // 4025 to 4199
    EXPECT_FALSE(crossesPage(4096, 4096));
    EXPECT_TRUE(crossesPage(4095, 2));
    EXPECT_FALSE(crossesPage(4095, 0));
}

} // namespace
