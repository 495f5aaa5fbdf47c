// A file named - is standard input, and -o - standard output; --version; text
// to read and data as the executable writes them into a file.
#include "scratchdir.h"
#include "toolprocess.h"
#include "toolrun.h"

#include "exports.h"
#include "nativefilesystem.h"
#include "filesystem.h"
#include "tool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

using zrvtest::entriesOf;
using zrvtest::inDir;
using zrvtest::labelOf;
using zrvtest::readAll;
using zrvtest::record;
using zrvtest::ScratchDir;
using zrvtest::writeAll;

namespace {

using zrvtest::runWithInput;

// A data file with a CR LF and a partial last record, and what comes of it.
const std::string kData = record("Alpha", "d", "12", "0x10\r\n0x20") + record("Beta").substr(0, 90);

struct StreamCase {
    const char *label;
    std::vector<std::string> args; // DIR/ for the scratch directory, holding a.dll (kData) and a.json
    std::string input;             // standard input; "DATA" and "JSON" stand for a.dll's and a.json's bytes
    std::vector<std::string> same; // standard output is what this command writes from the files,
    std::string bytes = kData;     // or else these bytes
    friend std::ostream &operator<<(std::ostream &os, const StreamCase &c) { return os << c.label; }
};

class StandardStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(StandardStreams, StandForTheFiles)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), kData);
    const auto json = zrvtest::runTool({"export", dir.file("a.dll")});
    ASSERT_EQ(json.status, 0);
    writeAll(dir.file("a.json"), json.out);

    const std::string input = GetParam().input == "DATA" ? kData : GetParam().input == "JSON" ? json.out : "";
    const auto r = runWithInput(inDir(GetParam().args, dir.path()), input);
    EXPECT_EQ(r.status, 0) << r.err;
    if (GetParam().same.empty()) {
        EXPECT_EQ(r.out, GetParam().bytes);
    } else {
        const auto expected = zrvtest::runTool(inDir(GetParam().same, dir.path()));
        ASSERT_EQ(expected.status, 0) << expected.err;
        EXPECT_EQ(r.out, expected.out);
    }
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a.dll", "a.json"}));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StandardStreams,
    testing::Values(StreamCase{"ListFromInput", {"list", "-"}, "DATA", {"list", "DIR/a.dll"}},
                    StreamCase{"ExportFromInput", {"export", "-", "--format", "csv"}, "DATA",
                               {"export", "DIR/a.dll", "--format", "csv"}},
                    StreamCase{"FindInInput", {"find", "beta", "-"}, "DATA", {"find", "beta", "DIR/a.dll"}},
                    StreamCase{"ImportFromInputToOutput", {"import", "-", "-o", "-"}, "JSON", {}},
                    StreamCase{"ImportFromFileToOutput", {"import", "DIR/a.json", "-o", "-"}, "", {}},
                    StreamCase{"MergeFromInputToOutput", {"merge", "-", "DIR/a.dll", "-o", "-"}, "DATA", {},
                               // the partial record filled out, the same records of a.dll already there
                               record("Alpha", "d", "12", "0x10\r\n0x20") + record("Beta")}),
    labelOf<StreamCase>);

#ifndef _WIN32
// An input named on the command line that is a pipe (/dev/stdin, a FIFO,
// <(...)) is read once, as a stream, as - is: the same file comes of it as of
// the input in a regular file. Only notebooks must be regular files.
struct PipedCase {
    const char *label;
    std::vector<std::string> args; // IN for the input's name
    std::string input;             // "JSON" for a.json's bytes, else a cheat table
    friend std::ostream &operator<<(std::ostream &os, const PipedCase &c) { return os << c.label; }
};

class NamedPipes : public testing::TestWithParam<PipedCase> {};

TEST_P(NamedPipes, AreReadAsStreams)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), kData);
    const auto json = zrvtest::runTool({"export", dir.file("a.dll")});
    ASSERT_EQ(json.status, 0);
    const std::string input = GetParam().input == "JSON" ? json.out : GetParam().input;
    writeAll(dir.file("in.file"), input);
    ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0) << std::strerror(errno);
    const auto argsFor = [&](const std::string &in, const std::string &out) {
        std::vector<std::string> args;
        for (const std::string &a : GetParam().args)
            args.push_back(a == "IN" ? in : a);
        args.insert(args.end(), {"-o", out});
        return args;
    };
    const auto fromFile = zrvtest::runTool(argsFor(dir.file("in.file"), dir.file("from-file.dll")));
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;

    // The writer opens the FIFO once the tool does, and writes it in pieces.
    std::thread writer([&] {
        std::ofstream fifo(dir.file("in.fifo"), std::ios::binary);
        for (std::size_t at = 0; at < input.size(); at += 7)
            fifo << input.substr(at, 7) << std::flush;
    });
    const auto fromPipe = zrvtest::runTool(argsFor(dir.file("in.fifo"), dir.file("from-pipe.dll")));
    // A tool that never opened the FIFO leaves the writer waiting for a
    // reader: one that takes nothing lets it finish into the pipe's buffer.
    const int drain = open(dir.file("in.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (drain >= 0)
        close(drain);
    EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
    EXPECT_EQ(readAll(dir.file("from-pipe.dll")), readAll(dir.file("from-file.dll")));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NamedPipes,
    testing::Values(PipedCase{"JsonImport", {"import", "IN"}, "JSON"},
                    PipedCase{"TableImport", {"import-ct", "IN", "--name", "Piped"},
                              "<CheatTable><CheatEntries><CheatEntry><Description>\"hp\"</Description>"
                              "<Address>00B08814</Address></CheatEntry></CheatEntries></CheatTable>"}),
    labelOf<PipedCase>);

// Standard input, and the output for standard output, gather in a temporary
// file; one that cannot be made is told as such, not as a data file.
class WithoutTemporaries : public testing::TestWithParam<zrvtest::ToolCase> {};

TEST_P(WithoutTemporaries, TellTheTemporaryFileThatFailed)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), kData);
    writeAll(dir.file("a.json"), "[]");
    const zrvtest::TmpdirSetting tmpdir(dir.file("missing"));
    const auto r = runWithInput(inDir(GetParam().args, dir.path()), kData);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zrvtool: " + GetParam().args[0] + ": A temporary file in " + dir.file("missing")
                         + " could not be opened. " + zrv::systemReason(ENOENT) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WithoutTemporaries,
    testing::Values(zrvtest::ToolCase{"ListFromInput", {"list", "-"}},
                    zrvtest::ToolCase{"ImportToOutput", {"import", "DIR/a.json", "-o", "-"}},
                    zrvtest::ToolCase{"MergeFromInput", {"merge", "-", "DIR/a.dll", "-o", "DIR/out.dll"}}),
    labelOf<zrvtest::ToolCase>);
#endif

TEST(StandardStreams, MergeToOutputSummarisesOnStandardError)
{
    ScratchDir dir;
    writeAll(dir.file("a.dll"), record("a"));
    writeAll(dir.file("b.dll"), record("b"));
    const auto r = runWithInput({"merge", dir.file("a.dll"), dir.file("b.dll"), "-o", "-"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, record("a") + record("b"));
    EXPECT_EQ(r.err, "-: 2 records, 1 from " + dir.file("a.dll") + " and 1 from " + dir.file("b.dll")
                         + " (0 of its records already there); 0 conflicts\n");
}

// The output gathers out of sight: a record refused after thousands leaves
// standard output as empty as it leaves a named output missing.
TEST(StandardStreams, RefusedImportWritesNothingOnOutput)
{
    std::string json = "[";
    for (int i = 0; i < 2000; ++i)
        json += R"({"name": "a", "description": "", "value": "", "addresses": ""}, )";
    json += R"({"name": ")" + std::string(31, 'n') + R"(", "description": "", "value": "", "addresses": ""}])";
    const auto r = runWithInput({"import", "-", "-o", "-"}, json);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zrvtool: import: -: record 2001: field \"name\": 31 characters, more than the 30 the field holds\n");
}

TEST(StandardStreams, InputIsReadOnlyOnce)
{
    const auto r = runWithInput({"merge", "-", "-", "-o", "-"}, record("a"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zrvtool: merge: standard input can be read only once\n", 0), 0u) << r.err;
}

// What standard output or error carries, which a Windows file gets
// differently: text to read (in the OEM code page here, the tests having no
// console), the same with --utf8, or data.
enum class Carries { Text, Utf8Text, Data };

struct FileCase {
    const char *label;
    std::vector<std::string> args; // in the scratch directory, whose ZRV32.dll is kAccented
    Carries carries;
    bool onError = false;          // what is compared is standard error's
    std::string holds = {};        // UTF-8 that the in-process run writes
    friend std::ostream &operator<<(std::ostream &os, const FileCase &c) { return os << c.label; }
};

const std::string kAccented = record(u"Spiel \u00DCber \u00D8 \u20AC", u"", u"", u"0x0040 Leben");
const std::string kByteOrderMark = "\xEF\xBB\xBF";

#ifdef _WIN32
// Text to read as a Windows console tool writes it to a file, from the code
// page's own table: Ü is 0x9A in both 437 (wine's en-US and C) and 850
// (de-DE), Ø is 0x9D in 850 only, and neither has €. Each line ends in CR LF.
std::string asConsoleToolWrites(const std::string &utf8, Carries carries, unsigned codePage)
{
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto starts = [&](const char *c) { return utf8.compare(at, std::strlen(c), c) == 0; };
        if (utf8[at] == '\n') {
            bytes += "\r\n";
            ++at;
        } else if (carries == Carries::Utf8Text || static_cast<unsigned char>(utf8[at]) < 0x80) {
            bytes += utf8[at++];
        } else if (starts("\u00DC")) {
            bytes += '\x9A';
            at += 2;
        } else if (starts("\u00D8")) {
            bytes += codePage == 850 ? '\x9D' : '?';
            at += 2;
        } else if (starts("\u20AC")) {
            bytes += '?';
            at += 3;
        } else {
            ADD_FAILURE() << "no table entry for the character at " << at << " of " << utf8;
            return {};
        }
    }
    return bytes;
}
#endif

class TextInAFile : public testing::TestWithParam<FileCase> {};

// The executable's output into a file is the in-process output, the text of
// reading as Windows console tools write it there, and on POSIX byte for byte.
TEST_P(TextInAFile, IsWhatTheSystemsToolsRead)
{
    ScratchDir dir;
    writeAll(dir.file(), kAccented);
    std::vector<std::string> inProcess = GetParam().args;
    inProcess.push_back(dir.file());
    const zrvtest::Outcome expected = zrvtest::runTool(inProcess);
    const zrvtest::Outcome run = zrvtest::runToolProcess(dir, GetParam().args, dir.file(".out"), dir.file(".err"));
    EXPECT_EQ(run.status, expected.status) << run.err;
    const std::string &utf8 = GetParam().onError ? expected.err : expected.out;
    EXPECT_NE(utf8.find(zrvtest::inDir(GetParam().holds, dir.path())), std::string::npos) << utf8;
    std::string wanted = utf8;
#ifdef _WIN32
    const UINT codePage = GetOEMCP();
    if (GetParam().carries == Carries::Text && codePage != 437 && codePage != 850)
        GTEST_SKIP() << "the test's table has no code page " << codePage;
    if (GetParam().carries != Carries::Data)
        wanted = asConsoleToolWrites(utf8, GetParam().carries, codePage);
#endif
    EXPECT_EQ(GetParam().onError ? run.err : run.out, wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, TextInAFile,
    testing::Values(FileCase{"List", {"list"}, Carries::Text, false, "1  Spiel \u00DCber \u00D8 \u20AC  0x0040 Leben\n"},
                    FileCase{"Find", {"find", "\u00FCber"}, Carries::Text, false, "1  Spiel \u00DCber"},
                    FileCase{"ListInUtf8", {"list", "--utf8"}, Carries::Utf8Text, false, "\u00D8 \u20AC"},
                    FileCase{"TextExport", {"export", "--format", "text"}, Carries::Text, false, "Name: Spiel"},
                    FileCase{"Help", {"list", "--help"}, Carries::Text, false, "Usage: zrvtool list"},
                    FileCase{"Message", {"export", "--format", "ct", "--name", "\u00DCmega"}, Carries::Text, true,
                             "no record is named \"\u00DCmega\"\n"},
                    FileCase{"MessageInUtf8", {"export", "--utf8", "--format", "ct", "--name", "\u20ACmega"},
                             Carries::Utf8Text, true, "\"\u20ACmega\""},
                    FileCase{"Csv", {"export", "--format", "csv"}, Carries::Data, false,
                             (zrv::tool::kCsvMarkedByDefault ? kByteOrderMark : "") + "name,"},
                    FileCase{"Json", {"export"}, Carries::Data, false, "\"Spiel \u00DCber \u00D8 \u20AC\""},
                    FileCase{"CheatTable", {"export", "--format", "ct", "--record", "1"}, Carries::Data, false,
                             "\u00DCber"}),
    labelOf<FileCase>);

TEST(Csv, StartsWithAByteOrderMarkOnWindowsUnlessAskedNot)
{
    ScratchDir dir;
    writeAll(dir.file(), kAccented);
    const auto marked = zrvtest::runTool({"export", dir.file(), "--format", "csv"});
    const auto bare = zrvtest::runTool({"export", dir.file(), "--format", "csv", "--no-bom"});
    ASSERT_EQ(marked.status, 0) << marked.err;
    ASSERT_EQ(bare.status, 0) << bare.err;
#ifdef _WIN32
    EXPECT_EQ(marked.out, kByteOrderMark + bare.out);
#else
    EXPECT_EQ(marked.out, bare.out);
#endif
    EXPECT_EQ(bare.out.rfind("name,description,value,addresses\r\n", 0), 0u) << bare.out;
    const auto refused = zrvtest::runTool({"export", dir.file(), "--no-bom"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind("zrvtool: export: --no-bom goes with --format csv\n", 0), 0u) << refused.err;
}

TEST(Version, NamesTheToolAndItsVersion)
{
    const auto r = zrvtest::runTool({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("zrvtool ") + ZRV_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
