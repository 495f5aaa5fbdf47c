/*
 * Drives zrvtool's commands through runTool and checks the exit status, both output streams and
 * the files left on disk. Parameterised cases name files under DIR/, which inDir turns into the
 * test's scratch directory, and their text holds the expected message or a part of it. Wrong usage
 * gives status 2, a refusal or a failed read or write gives 1, and success or help gives 0. For a
 * notebook in use, a test holds the file with openLocked or RecordFile, or lets SavingProgram
 * rewrite it on a second thread while SlowReads stretches the reads across the saves.
 * SavingProgram must be started before those reads and stopped before its failure is looked at.
 */
#include "faultyfilesystem.h"
#include "wrappedfilesystem.h"
#include "scratchdir.h"
#include "toolrun.h"

#include "filesystem.h"
#include "recordfile.h"
#include "tool.h"
#include "zapis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <thread>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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

// text: the start of the message.
class BadUsage : public testing::TestWithParam<ToolCase> {};

// The scratch directory holds one valid notebook, so a row that names DIR/a.dll can fail only over
// its arguments, not over a file it cannot find.
TEST_P(BadUsage, ExitsWithTwoAndPointsToTheHelp)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a"));
    const auto r = runTool(inDir(GetParam().args, dir.path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Only as much of the message as the row gives is compared. substr from 0 never throws, so an
    // empty or shorter message simply compares unequal and is printed whole.
    EXPECT_EQ(r.err.substr(0, GetParam().text.size()), GetParam().text) << r.err;
    EXPECT_NE(r.err.find("--help' for how to use it."), std::string::npos);
    // Rows that name an output such as DIR/x.dll must fail before it is created, so a.dll is still
    // the one entry.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"a.dll"});
}

// These rows get the shape of the command line wrong: the command, an option that belongs
// elsewhere, the number of files, or a value left out. Their texts stop before the end of the
// message, whereas the rows of OptionValues run to its newline.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadUsage,
    testing::Values(ToolCase{"NoCommand", {}, "zrvtool: no command given"},
                    ToolCase{"UnknownCommand", {"frob"}, "zrvtool: unknown command frob"},
                    ToolCase{"HelpOnUnknownCommand", {"help", "frob"}, "zrvtool: unknown command frob"},
                    ToolCase{"UnknownOption", {"list", "--bogus"}, "zrvtool: list: unknown option --bogus"},
                    ToolCase{"OptionOfAnotherCommand", {"list", "DIR/a.dll", "--force"}, "zrvtool: list: unknown option --force"},
                    ToolCase{"TwoFilesToList", {"list", "DIR/a.dll", "DIR/a.dll"}, "zrvtool: list: too many files"},
                    ToolCase{"UnknownFormat", {"export", "DIR/a.dll", "--format", "xml"}, "zrvtool: export: unknown format xml"},
                    ToolCase{"ExactWithoutCsv", {"export", "DIR/a.dll", "--exact"}, "zrvtool: export: --exact goes with --format csv"},
                    ToolCase{"FormatWithoutValue", {"export", "DIR/a.dll", "--format"}, "zrvtool: export: --format needs a value"},
                    ToolCase{"ImportWithoutJson", {"import", "-o", "x.dll"}, "zrvtool: import: the JSON file to import is missing"},
                    ToolCase{"OutputWithoutName", {"import", "DIR/a.dll", "-o"}, "zrvtool: import: -o needs a value"},
                    ToolCase{"MergeOfOneFile", {"merge", "DIR/a.dll", "-o", "x.dll"}, "zrvtool: merge: two files to merge are needed"},
                    ToolCase{"MergeWithoutOutput", {"merge", "DIR/a.dll", "DIR/a.dll"}, "zrvtool: merge: the file to write is missing"}),
    labelOf<ToolCase>);

// Each kind of option refuses a value that is not of its kind the same way,
// whatever the command, before any file is read; and an option with a value
// is given once.
INSTANTIATE_TEST_SUITE_P(
    OptionValues, BadUsage,
    testing::Values(
        ToolCase{"RecordZero", {"export", "DIR/a.dll", "--format", "ct", "--record", "0"}, "zrvtool: export: --record needs a record number, not 0\n"},
        ToolCase{"RecordBelowZero", {"export", "DIR/a.dll", "--format", "ct", "--record", "-1"}, "zrvtool: export: --record needs a record number, not -1\n"},
        ToolCase{"RecordZeroToCheck", {"check", "DIR/a.dll", "--record=0", "--pid", "1"}, "zrvtool: check: --record needs a record number, not 0\n"},
        ToolCase{"RecordEmpty", {"check", "DIR/a.dll", "--record=", "--pid", "1"}, "zrvtool: check: --record needs a record number, not \n"},
        ToolCase{"RecordBeyond64Bits", {"export", "DIR/a.dll", "--format", "ct", "--record", "18446744073709551616"},
                 "zrvtool: export: --record needs a record number, not 18446744073709551616\n"},
        ToolCase{"RecordOfOtherFormatNotANumber", {"export", "DIR/a.dll", "--record", "1x"}, "zrvtool: export: --record needs a record number, not 1x\n"},
        ToolCase{"PidZero", {"check", "DIR/a.dll", "--record", "1", "--pid", "0"}, "zrvtool: check: --pid needs a process id, not 0\n"},
        ToolCase{"PidBelowZero", {"check", "DIR/a.dll", "--record", "1", "--pid", "-1"}, "zrvtool: check: --pid needs a process id, not -1\n"},
        ToolCase{"PidBeyond32Bits", {"check", "DIR/a.dll", "--record", "1", "--pid", "4294967296"}, "zrvtool: check: --pid needs a process id, not 4294967296\n"},
        ToolCase{"PidWithSign", {"check", "DIR/a.dll", "--record", "1", "--pid", "+5"}, "zrvtool: check: --pid needs a process id, not +5\n"},
        ToolCase{"PointerWidth", {"check", "DIR/a.dll", "--record", "1", "--pid", "1", "--pointer", "2"}, "zrvtool: check: --pointer is 4 or 8 (bytes), not 2\n"},
        ToolCase{"FormatOfAnotherCommand", {"check", "DIR/a.dll", "--record", "1", "--pid", "1", "--format", "csv"}, "zrvtool: check: unknown format csv (text or json)\n"},
        ToolCase{"TextWithoutValue", {"import-ct", "x.ct", "-o", "DIR/x.dll", "--name"}, "zrvtool: import-ct: --name needs a value\n"},
        ToolCase{"FlagWithAValue", {"import", "x.json", "-o", "DIR/x.dll", "--force=yes"}, "zrvtool: import: unknown option --force=yes\n"},
        ToolCase{"RecordTwice", {"check", "DIR/a.dll", "--record", "1", "--record=1", "--pid", "1"}, "zrvtool: check: --record is given twice; give it once\n"},
        ToolCase{"PidTwice", {"check", "DIR/a.dll", "--record", "1", "--pid", "1", "--pid", "2"}, "zrvtool: check: --pid is given twice; give it once\n"},
        ToolCase{"OutputTwiceByBothNames", {"import", "x.json", "-o", "DIR/x.dll", "--output", "DIR/y.dll"}, "zrvtool: import: --output is given twice; give it once\n"},
        ToolCase{"FormatTwice", {"export", "DIR/a.dll", "--format=csv", "--format", "csv"}, "zrvtool: export: --format is given twice; give it once\n"},
        ToolCase{"NameTwiceToATable", {"import-ct", "x.ct", "--name", "a", "--name", "a", "-o", "DIR/x.dll"}, "zrvtool: import-ct: --name is given twice; give it once\n"}),
    labelOf<ToolCase>);

TEST(Options, AFlagGivenAgainIsTheSameFlag)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a", "", "", "1"));
    const auto once = runTool({"export", dir.file("a.dll"), "--format", "csv", "--exact"});
    // --exact stands here both before and after --format csv, so this run covers repetition as
    // well as order. Options that take a value are refused when repeated, as the OptionValues rows
    // show.
    const auto twice = runTool({"export", dir.file("a.dll"), "--exact", "--format", "csv", "--exact"});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.out, once.out);
}

// text: the start of the help.
class Help : public testing::TestWithParam<ToolCase> {};

// Help that was asked for is a success: it goes to standard output with nothing on standard error,
// while a usage error does the reverse and only points to --help.
TEST_P(Help, GoesToStandardOutputWithStatusZero)
{
    const auto r = runTool(GetParam().args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, GetParam().text.size()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    testing::Values(ToolCase{"Tool", {"--help"}, "Usage: zrvtool COMMAND"},
                    ToolCase{"HelpCommand", {"help"}, "Usage: zrvtool COMMAND"},
                    ToolCase{"List", {"list", "--help"}, "Usage: zrvtool list [FILE]"},
                    ToolCase{"Export", {"export", "-h"}, "Usage: zrvtool export [FILE]"},
                    ToolCase{"Import", {"import", "--help"}, "Usage: zrvtool import JSON"},
                    ToolCase{"MergeWithOtherArguments", {"merge", "a", "--help"}, "Usage: zrvtool merge A B -o OUT"},
                    ToolCase{"HelpOnACommand", {"help", "merge"}, "Usage: zrvtool merge A B -o OUT"},
                    ToolCase{"Find", {"find", "--help"}, "Usage: zrvtool find TEXT [FILE]"}),
    labelOf<ToolCase>);

// Each help, the tool's own ("") and every command's, as a console shows it:
// no line broken by an 80-column console, and on Windows nothing that only a
// Unix shell knows.
class HelpText : public testing::TestWithParam<std::string> {};

TEST_P(HelpText, FitsAnEightyColumnConsole)
{
    // The empty parameter stands for the tool's own help. It cannot be passed on as a command
    // name, so it becomes a bare --help.
    const auto r = runTool(GetParam().empty() ? std::vector<std::string>{"--help"}
                                              : std::vector<std::string>{GetParam(), "--help"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Characters, not bytes: a UTF-8 continuation byte is none.
        const auto width = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        // The limit is 79 and not 80, because a console may wrap or leave a blank line once a line
        // fills its last column.
        EXPECT_LE(width, 79) << line;
    }
#ifdef _WIN32
    for (const char *unix : {"sudo", "setcap", "Yama", "CAP_SYS_PTRACE", "$ "})
        EXPECT_EQ(r.out.find(unix), std::string::npos) << unix << " in\n" << r.out;
#endif
}

// Taking the names from the tool itself means a newly added command gets its help measured with no
// change here.
std::vector<std::string> everyHelp()
{
    std::vector<std::string> helps = zrv::tool::commandNames();
    helps.insert(helps.begin(), "");
    return helps;
}

INSTANTIATE_TEST_SUITE_P(Commands, HelpText, testing::ValuesIn(everyHelp()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             // Test names must not be empty and may hold no hyphen, so the tool's
                             // own help is called Tool and a command such as import-ct becomes
                             // importct. Two commands that differ only in hyphens would end up
                             // with the same test name, which the framework rejects.
                             std::string name = info.param.empty() ? "Tool" : info.param;
                             std::erase(name, '-');
                             return name;
                         });

// A copy of the notebook program from before readers were let in holds its
// file, a.dll, with openLocked alone for as long as it runs.
class RunningProgram : public testing::TestWithParam<ToolCase> {};

// The same arguments run twice, first with a.dll locked and then with it released. The second run
// proves that the lock, and not something else in the command line, caused the first refusal.
TEST_P(RunningProgram, KeepsReadersOutUntilItCloses)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a"));
    writeAll(dir.file("b.dll"), record("b"));
    const auto args = inDir(GetParam().args, dir.path());
    zrv::NativeFileSystem fs;
    auto program = fs.openLocked(dir.file("a.dll"));
    const auto refused = runTool(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    // Only the middle of the message is looked for, since it begins with the command and the
    // file's name, which differ from row to row.
    EXPECT_NE(refused.err.find("could not be opened. It is open for writing in the notebook program. Close the program"),
              std::string::npos)
        << refused.err;
    // The merge rows name DIR/out.dll, and neither it nor a temporary file may remain after the
    // refusal.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a.dll", "b.dll"}));

    // The lock has to be gone before the second run, or that run would be refused like the first.
    program->close();
    program.reset();
    const auto allowed = runTool(args);
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    // Reading must leave the notebook byte for byte as it was.
    EXPECT_EQ(readAll(dir.file("a.dll")), record("a"));
}

INSTANTIATE_TEST_SUITE_P(Readers, RunningProgram,
                         testing::Values(ToolCase{"List", {"list", "DIR/a.dll"}}, ToolCase{"Export", {"export", "DIR/a.dll"}},
                                         ToolCase{"MergeFirst", {"merge", "DIR/a.dll", "DIR/b.dll", "-o", "DIR/out.dll"}},
                                         ToolCase{"MergeSecond", {"merge", "DIR/b.dll", "DIR/a.dll", "-o", "DIR/out.dll"}}),
                         labelOf<ToolCase>);

// The program as it runs today: the notebook opened as the window opens it,
// which lets readers in between its saves, and every record saved again in
// turn, generation after generation, on a thread of its own until it is told
// to stop, a moment apart as a player's clicks are.
class SavingProgram {
public:
    static constexpr int kRecords = 50;
    // The records saved, in this order: the first and the last, which a
    // reader reads furthest apart, and two that straddle a page and go
    // through the journal. The rest stay as they were.
    static constexpr std::array<int, 4> kSaved{1, 24, 47, 50};

    explicit SavingProgram(const std::string &name) : m_file(m_fs, name) {}
    // The saver thread is joined before the file it writes to is closed. The join also matters
    // when a failed ASSERT leaves the test early, as destroying a std::thread that is still
    // joinable ends the whole process.
    ~SavingProgram()
    {
        stop();
        m_file.close();
    }

    // Generation g of record n: each field of a saved record names g, so a
    // record read holds one generation or shows half a save.
    static std::string recordOf(int generation, int n)
    {
        // Records outside kSaved carry no generation. Their name, such as "kept r3", has no G, D,
        // V or A followed by four digits, so notAStateOfTheNotebook passes over them.
        if (std::find(kSaved.begin(), kSaved.end(), n) == kSaved.end())
            return record("kept r" + std::to_string(n));
        // Adding 10000 and dropping the first digit pads the number to four digits: generation 2
        // gives 10002 and then "0002". Record 24 of that generation is named "G0002 r24" and has
        // the fields "D0002", "V0002" and "0x0002 A0002". The digits tell generations apart and in
        // order only below 10000.
        const std::string g = std::to_string(10000 + generation).substr(1);
        return record("G" + g + " r" + std::to_string(n), "D" + g, "V" + g, "0x" + g + " A" + g);
    }

    // To be called once for each object: assigning a new thread over one that is still joinable
    // ends the process.
    void start()
    {
        m_saver = std::thread([this] {
            try {
                // Generation 1 is what the tests write to the file beforehand, so the saves go on
                // from 2. m_stop is looked at only between passes, so a pass once begun saves all
                // four records unless a write throws.
                for (int generation = 2; !m_stop; ++generation) {
                    for (const int n : kSaved) {
                        const std::string bytes = recordOf(generation, n);
                        // The span takes its length from Zapis::Size and not from the string, so
                        // recordOf must give at least that many bytes or the write would run past
                        // the end of them.
                        m_file.write(n, std::as_bytes(std::span<const char, zrv::Zapis::Size>(bytes.data(), zrv::Zapis::Size)));
                        // Counted only after write has returned, so a change in the count means
                        // that a save was completed.
                        ++saves;
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                }
            } catch (const zrv::FileError &e) {
                // An exception that left the thread's function would end the process. It is kept
                // as text instead, the saves stop, and the test reports it after stop.
                failure = e.what();
            }
        });
    }
    // May be called again, as it is when a test stops the program and the destructor then does the
    // same: after the first join the thread is no longer joinable.
    void stop()
    {
        m_stop = true;
        if (m_saver.joinable())
            m_saver.join();
    }

    std::atomic<int> saves{0};
    // A plain string with no lock of its own. The saver thread writes it, and the join in stop is
    // what makes it fit to be read from the test's thread.
    std::string failure; // read once stopped

private:
    // Declared before m_file, which is constructed from it. Members are built in this order and
    // destroyed in reverse, so the file system outlives the file opened through it.
    zrv::NativeFileSystem m_fs;
    zrv::RecordFile m_file;
    std::thread m_saver;
    std::atomic<bool> m_stop{false};
};

// Reads a record at a time with a pause after each, so that one read of the
// notebook spans many of the program's saves; the locks are the real file's.
class SlowReads : public zrvtest::WrappedFileSystem {
public:
    // Handed on without the slow wrapper: only files opened for shared reading are slowed.
    std::unique_ptr<zrv::OsFile> openLocked(const std::string &name) override { return m_real.openLocked(name); }
    std::unique_ptr<zrv::OsFile> openShared(const std::string &name) override
    {
        return std::make_unique<File>(m_real.openShared(name));
    }
    std::unique_ptr<zrv::OsFile> openSharedWhileHeld(const std::string &name) override
    {
        return std::make_unique<File>(m_real.openSharedWhileHeld(name));
    }

private:
    // Passes each call on to the real file and changes only how readAt goes about its work, so
    // locking and size are those of the file on disk.
    class File : public zrv::OsFile {
    public:
        explicit File(std::unique_ptr<zrv::OsFile> real) : m_real(std::move(real)) {}
        const std::string &name() const override { return m_real->name(); }
        std::uint64_t size() override { return m_real->size(); }
        // Splits one large read into pieces of a record's size. A buffer of 50 records becomes 50
        // reads with a pause of at least 500 microseconds after each, 25 milliseconds or more in
        // all, while the saver pauses only 2 milliseconds between its saves.
        std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
        {
            std::size_t got = 0;
            while (got < buffer.size()) {
                // The last piece is cut to what the buffer still has room for, so a length that is
                // no multiple of the record size is not overrun.
                const std::size_t want = std::min<std::size_t>(zrv::Zapis::Size, buffer.size() - got);
                const std::size_t n = m_real->readAt(offset + got, buffer.subspan(got, want));
                got += n;
                // A short piece means the end of the file. The loop stops there and returns the
                // bytes got so far, as a single read would have done.
                if (n < want)
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            return got;
        }
        void writeAt(std::uint64_t offset, std::span<const std::byte> data) override { m_real->writeAt(offset, data); }
        void sync() override { m_real->sync(); }
        void truncate(std::uint64_t size) override { m_real->truncate(size); }
        void close() override { m_real->close(); }
        zrv::NameLeads whereNameLeads() override { return m_real->whereNameLeads(); }

    private:
        std::unique_ptr<zrv::OsFile> m_real;
    };
};

// Empty when the saved records out shows, line by line, are a state the
// notebook had: each of one generation, and the program's pass through them
// seen at one point (the records before it a generation on); otherwise what
// is wrong.
std::string notAStateOfTheNotebook(const std::string &out)
{
    // Matches the marks that recordOf puts into the fields and captures the four digits. It is
    // static because building a std::regex is slow and the function runs after every read of the
    // notebook.
    static const std::regex field("[GDVA]([0-9]{4})");
    std::vector<int> generations;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // A set keeps each generation once, so more than one element means that a single line
        // mixes two saves.
        std::set<int> seen;
        for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it)
            seen.insert(std::stoi((*it)[1]));
        if (seen.size() > 1)
            return "half of one save and half of another: " + line;
        // A line without a mark, such as one for a record that is never saved, adds nothing to the
        // list.
        if (!seen.empty())
            generations.push_back(*seen.begin());
    }
    // Output with no marked record must not pass for a good state, and front and back below need
    // at least one element.
    if (generations.empty())
        return "no record read";
    // The program saves from the first record to the last, so going down the list a generation may
    // drop by one, once, and never rise. 7, 7, 6, 6 is a pass caught halfway; 6, 7, 7, 7 has a
    // later record ahead of an earlier one; 8, 8, 6, 6 is two passes apart. Walking backwards
    // turns the falling order into the rising one that is_sorted checks for.
    if (!std::is_sorted(generations.rbegin(), generations.rend()) || generations.front() - generations.back() > 1) {
        std::string seen;
        for (const int g : generations)
            seen += (seen.empty() ? "" : ", ") + std::to_string(g);
        return "records of generations " + seen + " side by side, as the notebook never was";
    }
    return {};
}

// The parameters are commands that print records and write no file, so their output can be judged
// by the generations it shows.
class HeldNotebook : public testing::TestWithParam<ToolCase> {};

TEST_P(HeldNotebook, IsReadBetweenTheProgramsSavesAsAStateItHad)
{
    ScratchDir dir;
    std::string first;
    // The file starts out whole at generation 1, so a read that comes before the first save also
    // finds a valid state.
    for (int n = 1; n <= SavingProgram::kRecords; ++n)
        first += SavingProgram::recordOf(1, n);
    writeAll(dir.file("a.dll"), first);
    SavingProgram program(dir.file("a.dll"));
    program.start();
    SlowReads fs;
    const auto args = inDir(GetParam().args, dir.path());
    // Reads with saves going on between them, without which none could
    // have met half of one. A pause after each lets the program in, as
    // readers that come one after another with no pause may keep it out.
    int amidSaves = 0;
    for (int run = 0; run < 25; ++run) {
        // The count is taken before the read and compared after the pause, so a run counts as amid
        // saves if at least one save was completed in between.
        const int savesBefore = program.saves;
        const auto r = runTool(args, fs);
        // A failure here leaves the test with the saver still running; the destructor of program
        // then stops and joins it.
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(notAStateOfTheNotebook(r.out), "") << r.out;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        amidSaves += program.saves > savesBefore ? 1 : 0;
    }
    // The saver has to be joined before failure is read, since it may still be writing to it until
    // then.
    program.stop();
    EXPECT_EQ(program.failure, "") << "a save failed beside the readers";
    // At least 21 of the 25 runs must have had a save beside them. Otherwise the locks might have
    // kept the program waiting throughout, and the checks above would have proved little.
    EXPECT_GT(amidSaves, 20);
}

INSTANTIATE_TEST_SUITE_P(Readers, HeldNotebook,
                         testing::Values(ToolCase{"List", {"list", "DIR/a.dll"}},
                                         ToolCase{"ExportCsv", {"export", "DIR/a.dll", "--format", "csv"}},
                                         ToolCase{"ExportText", {"export", "DIR/a.dll", "--format", "text"}},
                                         ToolCase{"Find", {"find", "r", "DIR/a.dll"}}),
                         labelOf<ToolCase>);

// check reads the record before it looks for the game, which is not there.
TEST(HeldNotebookCheck, ReadsTheRecordBesideTheProgram)
{
    ScratchDir dir;
    std::string first;
    for (int n = 1; n <= SavingProgram::kRecords; ++n)
        first += SavingProgram::recordOf(1, n);
    writeAll(dir.file("a.dll"), first);
    SavingProgram program(dir.file("a.dll"));
    program.start();
    // Three of the records that the program keeps saving, so each read can meet a save of the very
    // record it asks for.
    for (const char *n : {"1", "24", "47"}) {
        const auto r = runTool({"check", dir.file("a.dll"), "--record", n, "--pid", "4000000"});
        EXPECT_EQ(r.status, 1);
        // The whole message is compared, so a refusal to open or read the held notebook would show
        // up here in place of the missing process.
        EXPECT_EQ(r.err, "zrvtool: check: there is no process 4000000\n");
    }
    program.stop();
    EXPECT_EQ(program.failure, "");
}

// text: what the refusal says, after "zrvtool: COMMAND: ".
class HeldNotebookWriters : public testing::TestWithParam<ToolCase> {};

// The refusal must leave the directory's entries and the held notebook as they were, whether the
// command would replace the file, append to it or recover it.
TEST_P(HeldNotebookWriters, AreRefusedAsBefore)
{
    ScratchDir dir;
    writeAll(dir.file("held.dll"), record("held"));
    writeAll(dir.file("b.dll"), record("b"));
    writeAll(dir.file("c.dll"), record("c"));
    // The JSON comes from the tool's own export, so the import row has valid input and can be
    // refused only for its output.
    writeAll(dir.file("a.json"), runTool({"export", dir.file("b.dll")}).out);
    writeAll(dir.file("b.ct"), R"(<?xml version="1.0" encoding="utf-8"?>
<CheatTable><CheatEntries><CheatEntry><ID>0</ID><Description>Gold</Description>
<VariableType>4 Bytes</VariableType><Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>
)");
    zrv::NativeFileSystem fs;
    // Opened through RecordFile, as SavingProgram does it, and not with openLocked. Readers are
    // let in beside such a program, and this test shows that writers are not.
    zrv::RecordFile program(fs, dir.file("held.dll"));
    const auto before = entriesOf(dir.path());
    const auto r = runTool(inDir(GetParam().args, dir.path()));
    EXPECT_EQ(r.status, 1);
    // The message is put together with DIR/ still in it, and inDir then fills in the directory for
    // the whole of it, just as it does for the arguments.
    const std::string expected = inDir("zrvtool: " + GetParam().args[0] + ": " + GetParam().text, dir.path());
    EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
    // This also catches a temporary file left beside the notebook by a write that was given up.
    EXPECT_EQ(entriesOf(dir.path()), before);
    EXPECT_EQ(readAll(dir.file("held.dll")), record("held"));
    program.close();
}

INSTANTIATE_TEST_SUITE_P(
    Writers, HeldNotebookWriters,
    testing::Values(
        ToolCase{"ImportForced", {"import", "DIR/a.json", "-o", "DIR/held.dll", "--force"},
                 "The data file DIR/held.dll could not be written. It is open for writing in the notebook program."},
        ToolCase{"MergeOnto", {"merge", "DIR/b.dll", "DIR/c.dll", "-o", "DIR/held.dll", "--force"},
                 "The data file DIR/held.dll could not be written. It is open for writing in the notebook program."},
        ToolCase{"TableAppended", {"import-ct", "DIR/b.ct", "-o", "DIR/held.dll", "--append"},
                 "The data file DIR/held.dll could not be written. It is open for writing in the notebook program."},
        ToolCase{"RecoverApplied", {"recover", "--apply", "DIR/held.dll"},
                 "The data file DIR/held.dll could not be opened. It is open for writing in the notebook program."},
        ToolCase{"RecoverLooking", {"recover", "DIR/held.dll"},
                 "The data file DIR/held.dll could not be opened. It is open for writing in the notebook program."}),
    labelOf<ToolCase>);

TEST(HeldNotebookCopies, ASecondCopyOfTheProgramIsStillRefused)
{
    ScratchDir dir;
    writeAll(dir.file("held.dll"), record("held"));
    zrv::NativeFileSystem fs;
    zrv::RecordFile program(fs, dir.file("held.dll"));
    // The constructor is expected to throw. If it does not, FAIL ends the test, and if it throws
    // for another reason than the file being open already, the comparison in the handler fails.
    try {
        zrv::RecordFile second(fs, dir.file("held.dll"));
        FAIL() << "a second copy opened the notebook";
    } catch (const zrv::FileError &e) {
        EXPECT_EQ(e.reason(), zrv::kAlreadyOpenReason);
    }
    program.close();
}

#ifndef _WIN32
// A listening Unix socket bound at name, closed with the object.
class BoundSocket {
public:
    // Errors are not thrown but leave bound false, which the test asserts on. The descriptor is
    // closed by the destructor however far the constructor got.
    explicit BoundSocket(const std::string &name) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        // Zeroed first, because string::copy adds no terminator and the path must end in a null
        // byte.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A name as long as sun_path is refused too, as it would leave no room for the terminating
        // null. The array is short, about a hundred bytes, so a deep scratch directory can be too
        // long for it.
        if (m_fd < 0 || name.size() >= sizeof address.sun_path)
            return;
        name.copy(address.sun_path, name.size());
        bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                && ::listen(m_fd, 1) == 0;
    }
    ~BoundSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would hold the same descriptor, and it would be closed twice.
    BoundSocket(const BoundSocket &) = delete;
    BoundSocket &operator=(const BoundSocket &) = delete;
    bool bound = false;

private:
    int m_fd;
};

// A device, a FIFO or a socket in the place of a data file holds no records:
// it is refused, not read as an empty notebook, and told as what it is.
class NotAFile : public testing::TestWithParam<ToolCase> {};

// Each kind of special file is made for every row, and the row's arguments pick one of them. The
// reader must tell what the file is without waiting for data or for an end to come.
TEST_P(NotAFile, IsRefusedByEveryReader)
{
    ScratchDir dir;
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever and the
    // test would hang.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
    // /dev/zero never comes to an end, so a reader that simply read on would not finish. The link
    // also shows that the kind is judged by what the name leads to, not by the link itself.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.dll"));
    const BoundSocket socket(dir.file("socket"));
    // Without a real socket in place the socket rows would meet a missing file, and their failure
    // would say something misleading.
    ASSERT_TRUE(socket.bound) << dir.file("socket");
    const auto r = runTool(inDir(GetParam().args, dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().text + ", not a regular file"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.dll")));
}

INSTANTIATE_TEST_SUITE_P(
    Readers, NotAFile,
    testing::Values(ToolCase{"ListAFifo", {"list", "DIR/fifo"}, "It is a FIFO (a named pipe)"},
                    ToolCase{"ExportALinkToADevice", {"export", "DIR/zero.dll"}, "It is a device"},
                    ToolCase{"MergeADevice", {"merge", "DIR/zero.dll", "DIR/zero.dll", "-o", "DIR/out.dll"}, "It is a device"},
                    ToolCase{"RecoverAFifo", {"recover", "DIR/fifo"}, "It is a FIFO (a named pipe)"},
                    ToolCase{"ListASocket", {"list", "DIR/socket"}, "It is a socket"},
                    ToolCase{"MergeASocket", {"merge", "DIR/socket", "DIR/socket", "-o", "DIR/out.dll"}, "It is a socket"},
                    ToolCase{"ImportASocket", {"import", "DIR/socket", "-o", "DIR/out.dll"}, "It is a socket"},
                    ToolCase{"ImportCtASocket", {"import-ct", "DIR/socket", "-o", "DIR/out.dll"}, "It is a socket"}),
    labelOf<ToolCase>);
#endif

TEST(Readers, ShareTheFileWithOtherReadersAndNeverCreateIt)
{
    ScratchDir dir;
    writeAll(dir.file(), record("a"));
    zrv::NativeFileSystem fs;
    // Held until the end of the test, so list has to get its shared access while another reader
    // has the file open.
    auto otherReader = fs.openShared(dir.file());
    EXPECT_EQ(runTool({"list", dir.file()}).status, 0);

    const auto missing = runTool({"list", dir.file("none.dll")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "zrvtool: list: The data file " + dir.file("none.dll") + " could not be opened. "
                               + zrvtest::nativeReason(zrvtest::kNoSuchFile) + "\n");
    // A mistyped name must not leave an empty notebook behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.dll")));
}

// One refused write: how to set the scene, what to run and how the message begins.
struct WriteRefusal {
    const char *label;
    // Called after those three files are written and before the directory is listed, so what it
    // adds counts among the files that must stay as they were. It is called without a check, so a
    // row with nothing to prepare passes the function nothing and not a null pointer.
    void (*prepare)(const ScratchDir &); // a.dll and b.dll exist, and a.json, an export of a.dll
    std::vector<std::string> args;
    std::string message;                 // after "zrvtool: COMMAND: ", DIR/ for the directory
    // Lets the test framework print a case by its label.
    friend std::ostream &operator<<(std::ostream &os, const WriteRefusal &c) { return os << c.label; }
};

class OutputRefusal : public testing::TestWithParam<WriteRefusal> {};

TEST_P(OutputRefusal, LeavesEveryFileAsItWas)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a"));
    writeAll(dir.file("b.dll"), record("b"));
    writeAll(dir.file("a.json"), runTool({"export", dir.file("a.dll")}).out);
    GetParam().prepare(dir);
    zrv::NativeFileSystem fs;
    // Held for the whole run. The listing below is taken only afterwards, so it includes held.dll
    // in the state this open leaves it.
    auto program = fs.openLocked(dir.file("held.dll"));
    const auto before = entriesOf(dir.path());
    std::map<std::string, std::string> contents;
    for (const std::string &name : before)
        contents[name] = readAll(dir.file(name));

    const auto r = runTool(inDir(GetParam().args, dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string expected = inDir("zrvtool: " + GetParam().args[0] + ": " + GetParam().message, dir.path());
    EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
    // An ASSERT, since the loop below reads every file by the names listed before and makes sense
    // only if they are all still there.
    ASSERT_EQ(entriesOf(dir.path()), before);
    for (const std::string &name : before)
        EXPECT_EQ(readAll(dir.file(name)), contents[name]) << name;
}

void nothing(const ScratchDir &) {}
// A hard link is the same file under a second name, so comparing names would not reveal that the
// output is also an input.
void linkToA(const ScratchDir &d) { std::filesystem::create_hard_link(d.file("a.dll"), d.file("link.dll")); }

// --force lifts just one of these refusals, that for an existing file. An output that is also an
// input, or one that the program holds, is refused even with it. The last row's text stops before
// the reason, whose wording is the system's own.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputRefusal,
    testing::Values(
        WriteRefusal{"ImportOverAnExistingFile", nothing, {"import", "DIR/a.json", "-o", "DIR/b.dll"},
                     "DIR/b.dll already exists and is left as it is; add --force to replace it"},
        WriteRefusal{"MergeOverAnExistingFile", nothing, {"merge", "DIR/a.dll", "DIR/b.dll", "-o", "DIR/a.json"},
                     "DIR/a.json already exists and is left as it is; add --force to replace it"},
        WriteRefusal{"MergeOverItsInputEvenWhenForced", nothing, {"merge", "DIR/a.dll", "DIR/b.dll", "-o", "DIR/b.dll", "--force"},
                     "DIR/b.dll is also an input, and an input is never written over"},
        WriteRefusal{"MergeOverALinkToItsInput", linkToA, {"merge", "DIR/a.dll", "DIR/b.dll", "-o", "DIR/link.dll", "--force"},
                     "DIR/link.dll is also an input, and an input is never written over"},
        WriteRefusal{"ImportOverItsJson", nothing, {"import", "DIR/a.json", "-o", "DIR/a.json", "--force"},
                     "DIR/a.json is also an input, and an input is never written over"},
        WriteRefusal{"ImportOverAFileTheProgramHolds", nothing, {"import", "DIR/a.json", "-o", "DIR/held.dll", "--force"},
                     "The data file DIR/held.dll could not be written. It is open for writing in the notebook program."},
        WriteRefusal{"IntoAMissingDirectory", nothing, {"import", "DIR/a.json", "-o", "DIR/gone/x.dll"},
                     "The data file DIR/gone/x.dll could not be written. "}),
    labelOf<WriteRefusal>);

TEST(Output, ForceReplacesAnExistingFileWhole)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a") + record("a2"));
    writeAll(dir.file("a.json"), runTool({"export", dir.file("a.dll")}).out);
    // Filled with something that is no record, so anything left of the old content would show in
    // the exact comparison below.
    writeAll(dir.file("old.dll"), std::string(1000, 'x'));
    const auto r = runTool({"import", dir.file("a.json"), "-o", dir.file("old.dll"), "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(dir.file("old.dll")), record("a") + record("a2"));
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a.dll", "a.json", "old.dll"}));
}

#ifndef _WIN32
// Both commands replace an existing out.dll by way of --force, and the tests look at what the new
// file takes over from the old one.
class ForcedOutput : public testing::TestWithParam<ToolCase> {};

TEST_P(ForcedOutput, KeepsThePermissionsOfTheFileItReplaces)
{
    using std::filesystem::perms;
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a"));
    writeAll(dir.file("b.dll"), record("b"));
    writeAll(dir.file("a.json"), runTool({"export", dir.file("a.dll")}).out);
    writeAll(dir.file("out.dll"), "old");
    // This is mode 0640. Under the common umask of 022 a new file would get 0644, so the mode
    // shows whether it was carried over or merely given by default.
    const perms kept = perms::owner_read | perms::owner_write | perms::group_read;
    std::filesystem::permissions(dir.file("out.dll"), kept);
    const auto r = runTool(inDir(GetParam().args, dir.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    // Checked as well because a file that was never replaced would keep its permissions too, and
    // the test would pass for nothing.
    EXPECT_NE(readAll(dir.file("out.dll")), "old");
    EXPECT_EQ(std::filesystem::status(dir.file("out.dll")).permissions(), kept);
}

// Never a set-user-ID or set-group-ID bit, which would make the new file run
// with its owner's rights; and the owner and group stay where this process may
// give the file away (as root), the group at least where it is this user's.
TEST_P(ForcedOutput, CarriesNoSetIdBitAndKeepsTheOwnerWhereItCan)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a"));
    writeAll(dir.file("b.dll"), record("b"));
    writeAll(dir.file("a.json"), runTool({"export", dir.file("a.dll")}).out);
    writeAll(dir.file("out.dll"), "old");
    // Root may give a file to anyone, so there the ids are ones other than its own. Any other user
    // may only name itself and a group it is in, so the test uses the ids it already has.
    const uid_t owner = ::geteuid() == 0 ? 4242 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 4343 : ::getegid();
    // Comes before the chmod, because a change of owner may clear the set-ID bits that the next
    // step puts on.
    ASSERT_EQ(::chown(dir.file("out.dll").c_str(), owner, group), 0);
    // 06755 is the set-user-ID bit 04000 and the set-group-ID bit 02000 on top of the ordinary
    // mode 0755.
    ASSERT_EQ(::chmod(dir.file("out.dll").c_str(), 06755), 0);
    const auto r = runTool(inDir(GetParam().args, dir.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out.dll").c_str(), &st), 0);
    EXPECT_NE(readAll(dir.file("out.dll")), "old");
    // The mask drops the file type but keeps the set-ID bits, so 0755 here means that both are
    // gone and the ordinary permissions have stayed.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
}

INSTANTIATE_TEST_SUITE_P(Commands, ForcedOutput,
                         testing::Values(ToolCase{"Import", {"import", "DIR/a.json", "-o", "DIR/out.dll", "--force"}},
                                         ToolCase{"Merge", {"merge", "DIR/a.dll", "DIR/b.dll", "-o", "DIR/out.dll", "--force"}}),
                         labelOf<ToolCase>);
#endif

// With no -o the output goes to the current directory, which therefore has to be the scratch
// directory while the tool runs.
TEST(Output, ImportWritesZrv32DllByDefault)
{
    ScratchDir dir;
    writeAll(dir.file("a.json"), "[]");
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto r = runTool({"import", "a.json"});
    // The current directory belongs to the whole process. It is put back before the first check,
    // so that a failure cannot leave later tests running in a scratch directory.
    std::filesystem::current_path(here);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("ZRV32.dll")));
    // An empty JSON array has no records, and a notebook without records is a file of no bytes.
    EXPECT_EQ(readAll(dir.file("ZRV32.dll")), "");
}

TEST(Output, FailedStandardOutputIsReported)
{
    ScratchDir dir;
    writeAll(dir.file(), record("a"));
    std::ostringstream out;
    std::ostringstream err;
    // A stream marked bad takes no output, which stands in for a full disk or a closed pipe. The
    // tool is called directly here because the test has to supply the stream itself.
    out.setstate(std::ios::badbit);
    zrv::NativeFileSystem fs;
    EXPECT_EQ(zrv::tool::runTool(std::vector<std::string>{"export", dir.file()}, out, err, fs), 1);
    EXPECT_EQ(err.str(), "zrvtool: export: standard output could not be written\n");
}

TEST(Output, ReadFailureHalfwayIsReportedAndNotMerged)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a") + record("b") + record("c"));
    writeAll(dir.file("b.dll"), record("d"));
    zrvtest::FaultyFileSystem fs;
    fs.faults.read = EIO;
    // Lets one read through before the fault sets in, so the failure falls on the second input,
    // when part of the merged output already exists.
    fs.faults.readsBefore = 1;
    const auto r = runTool({"merge", dir.file("a.dll"), dir.file("b.dll"), "-o", dir.file("out.dll")}, fs);
    EXPECT_EQ(r.status, 1);
    // a.dll is read whole in the one read allowed and its records written out;
    // b.dll's read fails.
    EXPECT_EQ(r.err, "zrvtool: merge: The data file " + dir.file("b.dll") + " could not be read. "
                         + zrv::systemReason(EIO) + "\n");
    // What had been written of the output by then must be gone: neither out.dll nor a temporary
    // file is left.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a.dll", "b.dll"}));
}

// Enough records for the index to grow many times over.
TEST(Merge, FindsEveryDuplicateAndClashAmongThousands)
{
    ScratchDir dir;
    constexpr int kFirst = 3000;
    constexpr int kClashing = 2000;
    // The same number gives the same name, and addresses decides whether two such records are
    // equal or clash.
    auto game = [](int i, const char *addresses) { return record("Game " + std::to_string(i), "", "", addresses); };
    std::string first;
    std::string second;
    std::string added;
    for (int i = 0; i < kFirst; ++i)
        first += game(i, "a");
    // The same 3000 records in reverse order, so each duplicate has to be found by its content and
    // not by its place in the file.
    for (int i = kFirst - 1; i >= 0; --i)
        second += game(i, "a");
    // 2000 new records that each share a name with one record of a.dll and differ in their
    // addresses. They are kept, so they also make up the expected tail of the output.
    for (int i = 0; i < kClashing; ++i) {
        second += game(i, "b");
        added += game(i, "b");
    }
    // Repeats 1000 of the records just added. They duplicate records of b.dll itself, so they must
    // be neither added again nor reported as conflicts again.
    for (int i = 0; i < kClashing / 2; ++i)
        second += game(i, "b");
    writeAll(dir.file("a.dll"), first);
    writeAll(dir.file("b.dll"), second);
    const auto r = runTool({"merge", dir.file("a.dll"), dir.file("b.dll"), "-o", dir.file("out.dll")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(dir.file("out.dll")), first + added);
    // b.dll has 3000 + 2000 + 1000 = 6000 records. The 3000 copies and the 1000 repeats make the
    // 4000 already there, and the 2000 others join the 3000 of a.dll to make 5000.
    EXPECT_EQ(r.out, dir.file("out.dll") + ": 5000 records, 3000 from " + dir.file("a.dll") + " and 2000 from "
                         + dir.file("b.dll") + " (4000 of its records already there); 2000 conflicts\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), kClashing);
    // "Game 0" with the addresses b follows the 3000 copies in b.dll and the 3000 records of a.dll
    // in the output, so it is number 3001 in both.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "zrvtool: merge: conflict: \"Game 0\" is in record 1 (" + dir.file("a.dll")
                                                    + " record 1) and record 3001 (" + dir.file("b.dll")
                                                    + " record 3001) with different content; both are kept");
}

TEST(Merge, KeepsTheFirstInOrderAddsWhatIsNewAndReportsClashingNames)
{
    ScratchDir dir;
    const std::string doom = record("Doom", "", "", "0x0040 health");
    const std::string quake = record("Quake", "fps", "3", "0x0100");
    // The last record is cut off after 50 bytes. It is expected in the output at full length, and
    // it must equal the whole Hexen record of b.dll.
    writeAll(dir.file("a.dll"), doom + quake + doom + record("Hexen").substr(0, 50));
    // Of these seven records Quake, Hexen and the second Heretic are already there. The other four
    // are added, as records 5 to 8.
    writeAll(dir.file("b.dll"), quake + record(" d OOM ", "", "", "0x0044 ammo") + record("Hexen") + record("Heretic")
                                    + record("Heretic") + record("", "only hidden") + record("", "other hidden"));
    const auto r = runTool({"merge", dir.file("a.dll"), dir.file("b.dll"), "-o", dir.file("out.dll")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Doom appears twice because a.dll has it twice: the first file is taken over as it stands,
    // and only records of the second are dropped as duplicates.
    EXPECT_EQ(readAll(dir.file("out.dll")), doom + quake + doom + record("Hexen") + record(" d OOM ", "", "", "0x0044 ammo")
                                                + record("Heretic") + record("", "only hidden") + record("", "other hidden"));
    const std::string a = dir.file("a.dll");
    const std::string b = dir.file("b.dll");
    // Blanks and capitals are set aside, so " d OOM " clashes with Doom, once for each of the two
    // Doom records. The two records without a name differ in content as well, yet raise no
    // conflict, as there is no name to clash over.
    EXPECT_EQ(r.err, "zrvtool: merge: conflict: \"d OOM\" is in record 1 (" + a + " record 1) and record 5 (" + b
                         + " record 2) with different content; both are kept\n"
                         "zrvtool: merge: conflict: \"d OOM\" is in record 3 (" + a + " record 3) and record 5 (" + b
                         + " record 2) with different content; both are kept\n");
    EXPECT_EQ(r.out, dir.file("out.dll") + ": 8 records, 4 from " + a + " and 4 from " + b
                         + " (3 of its records already there); 2 conflicts\n");
}

// A directory named as the output is refused at once, with or without
// --force, by what it is.
TEST(Output, ADirectoryIsRefusedAtOnce)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a"));
    writeAll(dir.file("a.json"), runTool({"export", dir.file("a.dll")}).out);
    std::filesystem::create_directory(zrvtest::pathOf(dir.file("out")));
    // --force allows an existing file to be replaced, but it must make no difference for a
    // directory.
    for (const bool force : {false, true}) {
        std::vector<std::string> args = {"import", dir.file("a.json"), "-o", dir.file("out")};
        if (force)
            args.push_back("--force");
        const auto r = runTool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zrvtool: import: The data file " + dir.file("out") + " could not be written. "
                             + zrv::notRegularFileReason("a directory") + "\n");
    }
    // No temporary file may have been made inside the directory either.
    EXPECT_TRUE(std::filesystem::is_empty(zrvtest::pathOf(dir.file("out"))));
}

// Record names and file names in merge's lines and in any refusal reach the
// terminal as escapes, as list shows them.
TEST(Merge, NamesFromFilesAndArgumentsAreEscaped)
{
    ScratchDir dir;
    // To a terminal these bytes are commands: ESC ]0; up to the BEL sets the window's title, and
    // ESC [2J clears the screen.
    const std::string name = "Doom\x1B]0;pwned\x07\x1B[2J";
    writeAll(dir.file("a.dll"), record(name, "", "", "0x0040"));
    writeAll(dir.file("b.dll"), record(name, "", "", "0x0044"));
    const auto r = runTool({"merge", dir.file("a.dll"), dir.file("b.dll"), "-o", dir.file("out.dll")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zrvtool: merge: conflict: \"Doom\\x1B]0;pwned\\x07\\x1B[2J\" is in record 1 (" + dir.file("a.dll")
                         + " record 1) and record 2 (" + dir.file("b.dll")
                         + " record 1) with different content; both are kept\n");
    // The name starts after the first three characters of the line. Escaped it is 27 characters
    // long: 4 for Doom, 4 for each of the three control bytes and 11 for the rest.
    EXPECT_EQ(runTool({"list", dir.file("out.dll")}).out.substr(3, 27), "Doom\\x1B]0;pwned\\x07\\x1B[2J");

    // Printed as it is, the line break in this name would make its second half look like a message
    // of the tool's own.
    const std::string forgedName = dir.file("x\r\nzrvtool: list: forged\x1B[2J.dll");
    const auto refused = runTool({"list", forgedName});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.find_first_of("\r\x1B"), std::string::npos) << refused.err;
    // The one newline is the end of the message itself, so the one in the name did not get
    // through.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("x\\r\\nzrvtool: list: forged\\x1B[2J.dll"), std::string::npos) << refused.err;
}

// A right-to-left override (or any other bidirectional control) in a name
// would make the terminal show the rest of the line backwards: every message
// that quotes outside text gives it as an escape. text: the escaped quote.
class BidirectionalControl : public testing::TestWithParam<ToolCase> {};

// Both streams together must be free of the raw character, and the escaped form has to be in the
// message. The status is only required not to be 0, because the rows mix usage errors with
// refusals.
TEST_P(BidirectionalControl, ReachesTheTerminalAsAnEscape)
{
    ScratchDir dir;
    writeAll(dir.file(), record("Game", "", "", "0x0040"));
    const std::string table = "<CheatTable><CheatEntries>\n<CheatEntry><Description>\"ok{}x\"</Description>"
                              "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>";
    // Works on a copy, so each call finds the braces still in place. An empty text leaves the
    // description as "okx".
    const auto tableWith = [&](const std::string &text) {
        std::string xml = table;
        return xml.replace(xml.find("{}"), 2, text);
    };
    // Three tables: one with the control character in a description, one without it, and one that
    // has it in the file's name, which import-ct takes for the game's name when no --name is
    // given.
    writeAll(dir.file("rlo.ct"), tableWith("\u202E"));
    writeAll(dir.file("ok.ct"), tableWith(""));
    writeAll(dir.file("g\u202Ex.ct"), tableWith(""));
    const auto r = runTool(inDir(GetParam().args, dir.path()));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ((r.out + r.err).find("\u202E"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().text), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BidirectionalControl,
    testing::Values(ToolCase{"ListOfAMissingFile", {"list", "DIR/a\u202Eb.dll"}, "a\\u{202E}b.dll"},
                    ToolCase{"ExportFormat", {"export", "DIR/ZRV32.dll", "--format", "x\u202Ey"}, "unknown format x\\u{202E}y"},
                    ToolCase{"CheckProcess",
                             {"check", "DIR/ZRV32.dll", "--record", "1", "--process", "p\u202Eq"},
                             "no process is named \"p\\u{202E}q\""},
                    ToolCase{"TableDescription", {"import-ct", "DIR/rlo.ct", "-o", "DIR/out.dll"}, "\"ok\\u{202E}x\" (00B08814)"},
                    ToolCase{"NameGiven",
                             {"import-ct", "DIR/ok.ct", "--name", "n\u202Em", "-o", "DIR/out.dll"},
                             "the game's name \"n\\u{202E}m\""},
                    ToolCase{"TablesFileNameAsName",
                             {"import-ct", "DIR/g\u202Ex.ct", "-o", "DIR/out.dll"},
                             "the game's name \"g\\u{202E}x\""}),
    labelOf<ToolCase>);

// find, merge and export --name go by one rule for capitals; names alone
// also leave their blanks aside.
struct NameRuleCase {
    const char *label;
    std::string stored;     // the record's name, in Windows-1252
    std::string asked;      // the other name, in Windows-1252
    std::string askedUtf8;  // the same, as the command line gives it
    bool sameName;          // merge reports a conflict, export --name finds it
    bool found;             // find lists the record
    friend std::ostream &operator<<(std::ostream &os, const NameRuleCase &c) { return os << c.label; }
};

class NameRule : public testing::TestWithParam<NameRuleCase> {};

TEST_P(NameRule, IsTheSameForFindMergeAndExportByName)
{
    const NameRuleCase &c = GetParam();
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record(c.stored));
    // The second field makes the records differ in content, so merge can only see a clash of names
    // or nothing, never a duplicate.
    writeAll(dir.file("b.dll"), record(c.asked, "other"));
    const auto merged = runTool({"merge", dir.file("a.dll"), dir.file("b.dll"), "-o", dir.file("out.dll")});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.err.find("conflict:") != std::string::npos, c.sameName) << merged.err;
    const auto exported = runTool({"export", dir.file("a.dll"), "--format", "ct", "--name", c.askedUtf8});
    // When no record goes by the name, export fails with status 1.
    EXPECT_EQ(exported.status, c.sameName ? 0 : 1) << exported.err;
    const auto found = runTool({"find", c.askedUtf8, dir.file("a.dll")});
    // find succeeds even when nothing matches; the empty output is what tells.
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(!found.out.empty(), c.found) << found.out;
}

// The pairs show why no fixed step between codes will do. C4 and E4 lie 20 hex apart, 8A and 9A
// only 10, and 9F and FF 60. D7 and F7 are 20 apart as well but are the signs for times and
// divide, so they must stay different.
INSTANTIATE_TEST_SUITE_P(
    Names, NameRule,
    testing::Values(NameRuleCase{"AsciiCapitals", "ZELDA", "zelda", "zelda", true, true},
                    NameRuleCase{"LatinOneCapitals", "J\xC4GER", "j\xE4ger", "j\xC3\xA4ger", true, true},
                    NameRuleCase{"CaronsAndLigature", "\x8A\x8C\x8E", "\x9A\x9C\x9E", "\xC5\xA1\xC5\x93\xC5\xBE", true, true},
                    NameRuleCase{"YDiaeresis", "\x9F", "\xFF", "\xC3\xBF", true, true},
                    NameRuleCase{"TimesIsNoCapitalOfDivide", "\xD7", "\xF7", "\xC3\xB7", false, false},
                    NameRuleCase{"BlanksAsideInNamesOnly", "Space Game", "SPACEGAME", "SPACEGAME", true, false}),
    labelOf<NameRuleCase>);

TEST(Merge, NameComparisonFoldsTheCodePagesCapitals)
{
    ScratchDir dir;
    // The blank after \x9F also ends the escape: C, A and F are hex digits and would otherwise be
    // read as part of it.
    writeAll(dir.file("a.dll"), record("\xC9\x8A\x8C\x8E\x9F CAF\xC9"));
    writeAll(dir.file("b.dll"), record("\xE9\x9A\x9C\x9E\xFF caf\xE9", "other"));
    const auto r = runTool({"merge", dir.file("a.dll"), dir.file("b.dll"), "-o", dir.file("out.dll")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The conflict quotes the name as b.dll has it, in small letters, turned from Windows-1252
    // into UTF-8.
    EXPECT_NE(r.err.find("conflict: \"\u00E9\u0161\u0153\u017E\u00FF caf\u00E9\" is in record 1"), std::string::npos) << r.err;
}

} // namespace
