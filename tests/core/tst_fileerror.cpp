// What a failed file operation says: the data file, the journal and the
// system's temporary files each named as what they are.
#include "faultyfilesystem.h"
#include "recordbytes.h"
#include "scratchdir.h"
#include "testnames.h"

#include "nativefilesystem.h"
#include "filesystem.h"
#include "recordfile.h"
#include "zapis.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

using namespace zrv;
using zrvtest::labelOf;
using zrvtest::ScratchDir;

namespace {

struct WordingCase {
    const char *label;
    FileKind kind;
    FileAction action;
    const char *fileName;
    const char *message;
    friend std::ostream &operator<<(std::ostream &os, const WordingCase &c) { return os << c.label; }
};

class Wording : public testing::TestWithParam<WordingCase> {};

TEST_P(Wording, NamesTheFileAsWhatItIs)
{
    const WordingCase &c = GetParam();
    const FileError e(c.action, c.fileName, "Why.", c.kind);
    EXPECT_EQ(std::string(e.what()), c.message);
    // Told again as another kind, then as its own: nothing else of it changes.
    const FileError back = e.as(c.kind == FileKind::Journal ? FileKind::DataFile : FileKind::Journal).as(c.kind);
    EXPECT_EQ(std::string(back.what()), c.message);
    EXPECT_EQ(back.action(), c.action);
    EXPECT_EQ(back.fileName(), c.fileName);
    EXPECT_EQ(back.reason(), "Why.");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Wording,
    testing::Values(
        // The data file's, word for word as the window has always shown them.
        WordingCase{"DataFileOpened", FileKind::DataFile, FileAction::Open, "ZRV32.dll",
                    "The data file ZRV32.dll could not be opened.\n\nWhy."},
        WordingCase{"DataFileClosed", FileKind::DataFile, FileAction::Close, "ZRV32.dll",
                    "The data file ZRV32.dll could not be closed.\n\nWhy."},
        WordingCase{"JournalRead", FileKind::Journal, FileAction::Read, "ZRV32.dll.journal",
                    "The journal ZRV32.dll.journal could not be read.\n\nWhy."},
        WordingCase{"JournalWritten", FileKind::Journal, FileAction::Write, "ZRV32.dll.journal.aside",
                    "The journal ZRV32.dll.journal.aside could not be written.\n\nWhy."},
        WordingCase{"TemporaryInItsFolder", FileKind::Temporary, FileAction::Open, "/tmp",
                    "A temporary file in /tmp could not be opened.\n\nWhy."},
        WordingCase{"TemporaryOfNoKnownFolder", FileKind::Temporary, FileAction::Read, "",
                    "A temporary file could not be read.\n\nWhy."}),
    labelOf<WordingCase>);

// A real failure in a scratch directory, whose data file is ZRV32.dll, and
// the start of what it says: subject, the file in the directory, rest.
struct FailureCase {
    const char *label;
    std::function<void(const ScratchDir &)> fail;
    const char *subject;
    const char *file;
    std::string rest;
    friend std::ostream &operator<<(std::ostream &os, const FailureCase &c) { return os << c.label; }
};

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, IsToldOfTheFileItConcerns)
{
    ScratchDir dir;
    const std::string expected = GetParam().subject + dir.file(GetParam().file) + GetParam().rest;
    try {
        GetParam().fail(dir);
        ADD_FAILURE() << "nothing failed";
    } catch (const FileError &e) {
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
    }
}

void openDirectoryAsDataFile(const ScratchDir &dir)
{
    std::filesystem::create_directory(zrvtest::pathOf(dir.file()));
    NativeFileSystem fs;
    RecordFile file(fs, dir.file());
}

// Record 24 straddles a page, so its save goes through the journal: the
// journal's entry and the record are written, and clearing the entry fails.
void clearTheJournalOnAFullDisk(const ScratchDir &dir)
{
    zrvtest::FaultyFileSystem fs;
    RecordFile file(fs, dir.file());
    fs.faults.writeCut = 0;
    fs.faults.writesBefore = 2;
    Zapis z;
    z.assign(Field::Ime, u"straddling");
    file.write(24, z);
}

#ifndef _WIN32
void makeATemporaryInAMissingFolder(const ScratchDir &dir)
{
    const zrvtest::TmpdirSetting tmpdir(dir.file("missing"));
    NativeFileSystem fs;
    fs.createScratchFile();
}
#endif

const FailureCase kFailures[] = {
    {"DataFile", openDirectoryAsDataFile, "The data file ", "ZRV32.dll", " could not be opened.\n\n"},
    {"JournalWritten", clearTheJournalOnAFullDisk, "The journal ", "ZRV32.dll.journal",
     " could not be written.\n\n" + systemReason(ENOSPC)},
#ifndef _WIN32
    {"Temporary", makeATemporaryInAMissingFolder, "A temporary file in ", "missing",
     " could not be opened.\n\n" + systemReason(ENOENT)},
#endif
};

INSTANTIATE_TEST_SUITE_P(Files, Failure, testing::ValuesIn(kFailures), labelOf<FailureCase>);

} // namespace
