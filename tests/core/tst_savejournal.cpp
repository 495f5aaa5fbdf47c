// A save of a record that straddles a page boundary, cut short by the end of
// the process: the kernel can stop such a write between the two pages, and
// the next start must find the record whole.
#include "faultyfilesystem.h"
#include "recordbytes.h"
#include "scratchdir.h"
#include "testnames.h"

#include "nativefilesystem.h"
#include "osfile.h"
#include "textops.h"
#include "recordfile.h"
#include "savejournal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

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
    std::size_t cut;        // bytes of the write that reached the file
    std::string after;      // the file the next start must leave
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

class KilledDuringASave : public testing::TestWithParam<KilledSave> {};

TEST_P(KilledDuringASave, TheNextStartFinishesTheSave)
{
    const auto &c = GetParam();
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, c.before);
    saveAndDie(name, c.record, c.cut);
    const std::string torn = readAll(name);
    ASSERT_NE(torn, c.after);
    ASSERT_TRUE(exists(journalNameOf(name)));

    NativeFileSystem fs;
    // A reader must not take the half-written record for a record.
    EXPECT_THROW(RecordFile(fs, name, RecordFile::Access::ReadOnly), FileError);

    RecordFile file(fs, name);
    EXPECT_EQ(readAll(name), c.after);
    EXPECT_EQ(file.length(), c.after.size());
    EXPECT_FALSE(exists(journalNameOf(name)));
    file.close();
    RecordFile reader(fs, name, RecordFile::Access::ReadOnly);
    EXPECT_EQ(zrvtest::readRecord(reader, c.record), named("new"));
}

// Record 24 is the first to straddle the first page boundary, at byte 4096.
INSTANTIATE_TEST_SUITE_P(
    Cases, KilledDuringASave,
    testing::Values(
        KilledSave{"CutAtThePageBoundary", records(30), 24, 4096 - 23 * kRec,
                   records(23) + recordBytes("new") + records(30).substr(24 * kRec)},
        KilledSave{"CutBeforeTheFirstByte", records(30), 24, 0,
                   records(23) + recordBytes("new") + records(30).substr(24 * kRec)},
        KilledSave{"AppendCutAtThePageBoundary", records(23), 24, 4096 - 23 * kRec,
                   records(23) + recordBytes("new")},
        KilledSave{"AppendPastAPartialRecordCutAtThePageBoundary", records(23) + std::string(50, 'p'), 25,
                   4096 - 23 * kRec - 50,
                   records(23) + std::string(50, 'p') + std::string(kRec - 50, ' ') + recordBytes("new")}),
    zrvtest::labelOf<KilledSave>);

TEST(SaveJournal, AJournalThatDoesNotFitTheFileIsDroppedAndTheFileLeftAlone)
{
    ScratchDir dir;
    const std::string name = dir.file();
    writeAll(name, records(30));
    saveAndDie(name, 24, 4096 - 23 * kRec);
    // A copy from before is put back over the cut file, journal and all left.
    const std::string backup = records(30, "b");
    writeAll(name, backup);
    NativeFileSystem fs;
    RecordFile file(fs, name);
    EXPECT_EQ(readAll(name), backup);
    EXPECT_FALSE(exists(journalNameOf(name)));
}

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
