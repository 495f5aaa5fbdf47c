#include "tool.h"

#include "exports.h"
#include "inputerror.h"
#include "jsonimport.h"
#include "merge.h"
#include "utf8.h"


#include "codepage.h"
#include "osfile.h"
#include "notebook.h"
#include "recordfile.h"

#include <istream>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrv::tool {

namespace {

constexpr const char *kToolHelp = R"(Usage: zrvtool COMMAND [ARGUMENTS]

Lists, exports, imports and merges the notebook's data files.

Commands:
  list [FILE]                     one line per record: number, name, first
                                  line of the addresses
  export [FILE] [--format F]      every record with all four fields on
                                  standard output; F is json (the default),
                                  csv or text
  import JSON [-o FILE] [--force] builds a data file from a JSON export
  merge A B -o OUT [--force]      the records of A, then those of B that A
                                  does not hold yet
  find TEXT [FILE]                the records whose name or addresses hold
                                  TEXT, capitals or not, listed as by list

FILE is ZRV32.dll in the working directory unless given; - stands for standard
input, and - after -o for standard output. A file the notebook program has open
is not read; an input is never written over, nor an existing file without
--force.

Exit status: 0 done, 1 bad input (a file that cannot be read, imported or
written), 2 bad usage.
Run 'zrvtool COMMAND --help' for a command's details, 'zrvtool --version' for
the version.
)";

constexpr const char *kListHelp = R"(Usage: zrvtool list [FILE]

Writes one line per record of FILE (default ZRV32.dll): its number, the game's
name without its filling blanks, and the first line of its addresses. A file
that ends in a partial record lists it too.
)";

constexpr const char *kExportHelp = R"(Usage: zrvtool export [FILE] [--format json|csv|text]

Writes every record of FILE (default ZRV32.dll) with all four fields (name,
description, value, addresses) as UTF-8 on standard output. Line breaks in a
field are written as they are in it.

  --format json  (default) a list of objects; the fields without the blanks
                 that fill them out. A partial last record also carries
                 "length", the bytes of it the file holds. 'zrvtool import'
                 rebuilds the file from this byte for byte.
  --format csv   RFC 4180, with a header row, for spreadsheets.
  --format text  a labelled block per record, for reading.
)";

constexpr const char *kImportHelp = R"(Usage: zrvtool import JSON [-o FILE] [--force]

Builds the data file FILE (default ZRV32.dll) from JSON, as 'zrvtool export'
writes it: a list of objects with the text fields "name" (at most 30
characters), "description" (30), "value" (15) and "addresses" (100), and on
the last one an optional "length" (1 to 175) that makes it a partial record.
Only characters of Windows-1252 can be stored.

Anything else is refused with the record and the field it concerns, and then
nothing is written. The file is written whole or not at all.

  -o, --output FILE  the file to build
  --force            replace FILE when it exists
)";

constexpr const char *kMergeHelp = R"(Usage: zrvtool merge A B -o OUT [--force]

Writes OUT with the records of A in order, then each record of B whose content
is not there yet. Records that share a game name (blanks and case aside) but
differ are all kept, and listed on standard error as conflicts. A partial last
record is merged as the program reads it: filled out with blanks.

  -o, --output OUT  the file to write; never A or B
  --force           replace OUT when it exists

With -o - the merged file goes to standard output and the summary to standard
error.
)";

constexpr const char *kFindHelp = R"(Usage: zrvtool find TEXT [FILE]

Lists the records of FILE (default ZRV32.dll) whose name or addresses hold
TEXT, in the form of 'zrvtool list' and under their own numbers. Capital and
small letters of Windows-1252 match each other (A and a, Ä and ä, Š and
š); line breaks count as in the field. A TEXT that starts with - follows --.
)";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandInfo {
    const char *name;
    const char *help;
    std::size_t minFiles;
    std::size_t maxFiles;
    const char *tooFewFiles;
    bool takesFormat;
    bool writes;      // takes -o and --force
    bool needsOutput; // -o is required
};

struct Arguments {
    std::vector<std::string> files;
    std::optional<std::string> format;
    std::optional<std::string> output;
    bool force = false;
    bool help = false;
    std::istream *standardInput = nullptr;
};

Arguments parse(const CommandInfo &info, std::span<const std::string> args)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        auto value = [&](const std::string &option) -> std::string {
            if (i + 1 >= args.size())
                throw UsageError(option + " needs a value");
            return args[++i];
        };
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (info.takesFormat && arg == "--format") {
            parsed.format = value(arg);
        } else if (info.takesFormat && arg.rfind("--format=", 0) == 0) {
            parsed.format = arg.substr(9);
        } else if (info.writes && (arg == "-o" || arg == "--output")) {
            parsed.output = value(arg);
        } else if (info.writes && arg.rfind("--output=", 0) == 0) {
            parsed.output = arg.substr(9);
        } else if (info.writes && arg == "--force") {
            parsed.force = true;
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    if (parsed.help)
        return parsed;
    if (parsed.files.size() < info.minFiles)
        throw UsageError(info.tooFewFiles);
    if (parsed.files.size() > info.maxFiles)
        throw UsageError("too many files: " + parsed.files[info.maxFiles]);
    if (info.needsOutput && !parsed.output)
        throw UsageError("the file to write is missing: -o OUT");
    if (parsed.output && parsed.output->empty())
        throw UsageError("the file to write has an empty name");
    return parsed;
}

ExportFormat formatNamed(const std::optional<std::string> &name)
{
    if (!name || *name == "json")
        return ExportFormat::Json;
    if (*name == "csv")
        return ExportFormat::Csv;
    if (*name == "text")
        return ExportFormat::Text;
    throw UsageError("unknown format " + *name + " (json, csv or text)");
}

constexpr const char *kStandardStream = "-";

std::string fileOrDefault(const Arguments &a, std::size_t index = 0)
{
    return a.files.size() <= index ? std::string(kDataFileName) : a.files[index];
}

std::string readStandardInput(const Arguments &a)
{
    std::string text;
    if (a.standardInput) {
        text.assign(std::istreambuf_iterator<char>(*a.standardInput), std::istreambuf_iterator<char>());
        if (a.standardInput->bad())
            throw InputError("standard input could not be read");
    }
    return text;
}

Notebook readNotebook(const Arguments &a, FileSystem &fs, const std::string &name)
{
    if (name != kStandardStream)
        return Notebook::read(fs, name);
    const std::string bytes = readStandardInput(a);
    return Notebook::fromBytes(std::as_bytes(std::span(bytes)));
}

std::string readText(const Arguments &a, FileSystem &fs, const std::string &name)
{
    if (name == kStandardStream)
        return readStandardInput(a);
    try {
        const auto file = fs.openShared(name);
        std::string text(std::size_t(file->size()), '\0');
        text.resize(file->readAt(0, std::as_writable_bytes(std::span(text))));
        file->close();
        return text;
    } catch (const FileError &e) {
        throw InputError(name + ": " + e.reason());
    }
}

void writeOutput(FileSystem &fs, const std::string &name, const Notebook &notebook, bool force,
                 const std::vector<std::string> &inputs, std::ostream &out)
{
    if (name == kStandardStream) {
        const std::vector<std::byte> bytes = notebook.bytes();
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return;
    }
    for (const std::string &input : inputs) {
        if (input != kStandardStream && fs.sameFile(input, name))
            throw InputError(name + " is also an input, and an input is never written over");
    }
    if (!fs.writeNewFile(name, notebook.bytes(), force))
        throw InputError(name + " already exists and is left as it is; add --force to replace it");
}

void runList(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    writeList(readNotebook(a, fs, fileOrDefault(a)), out);
}

void runExport(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const ExportFormat format = formatNamed(a.format);
    writeExport(readNotebook(a, fs, fileOrDefault(a)), format, out);
}

void runImport(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const std::string &json = a.files.front();
    const std::string output = a.output.value_or(kDataFileName);
    const std::string text = readText(a, fs, json);
    Notebook notebook;
    try {
        notebook = notebookFromJson(text);
    } catch (const InputError &e) {
        throw InputError(json + ": " + e.what());
    }
    writeOutput(fs, output, notebook, a.force, a.files, out);
}

void runMerge(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    const std::string &first = a.files[0];
    const std::string &second = a.files[1];
    if (first == kStandardStream && second == kStandardStream)
        throw UsageError("standard input can be read only once");
    const MergeResult result = merge(readNotebook(a, fs, first), readNotebook(a, fs, second));
    writeOutput(fs, *a.output, result.merged, a.force, a.files, out);
    std::ostream &summary = *a.output == kStandardStream ? err : out;

    auto origin = [&](std::size_t merged) {
        const MergeSource &s = result.sources[merged - 1];
        return (s.input == 0 ? first : second) + " record " + std::to_string(s.record);
    };
    for (const MergeConflict &c : result.conflicts) {
        err << "zrvtool: merge: conflict: \"" << toUtf8(c.name) << "\" is in record " << c.earlier << " ("
            << origin(c.earlier) << ") and record " << c.later << " (" << origin(c.later)
            << ") with different content; both are kept\n";
    }
    const std::size_t total = result.merged.records.size();
    std::size_t fromSecond = 0;
    for (const MergeSource &s : result.sources)
        fromSecond += s.input == 1 ? 1 : 0;
    summary << *a.output << ": " << total << " records, " << total - fromSecond << " from " << first << " and "
        << fromSecond << " from " << second << " (" << result.alreadyThere << " of its records already there); "
        << result.conflicts.size() << (result.conflicts.size() == 1 ? " conflict" : " conflicts") << '\n';
}

// Capital letters of Windows-1252 to their small ones; everything else stays.
char16_t smallLetter(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'\u00C0' && c <= u'\u00DE' && c != u'\u00D7'))
        return char16_t(c + 0x20);
    switch (c) {
    case u'\u0160': return u'\u0161'; // S caron
    case u'\u0152': return u'\u0153'; // OE
    case u'\u017D': return u'\u017E'; // Z caron
    case u'\u0178': return u'\u00FF'; // Y diaeresis
    default: return c;
    }
}

std::u16string smallLetters(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t &c : folded)
        c = smallLetter(c);
    return folded;
}

void runFind(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const std::optional<std::u32string> points = codePointsOf(a.files[0]);
    if (!points)
        throw UsageError("the text to find is not UTF-8");
    if (points->empty())
        throw UsageError("the text to find is empty");
    std::u16string text;
    for (char32_t p : *points) {
        // No field can hold a character outside the code page.
        if (p > 0xFFFF || !isAnsiRepresentable(char16_t(p)))
            return;
        text.push_back(char16_t(p));
    }
    const std::u16string wanted = smallLetters(text);
    auto holds = [&](std::u16string_view field) {
        return smallLetters(withoutFillingBlanks(field)).find(wanted) != std::u16string::npos;
    };
    writeList(readNotebook(a, fs, fileOrDefault(a, 1)), out, [&](const Zapis &z) {
        return holds(z[Field::Ime]) || holds(z[Field::Komentar]);
    });
}

struct Command {
    CommandInfo info;
    void (*run)(const Arguments &, std::ostream &out, std::ostream &err, FileSystem &);
};

const Command kCommands[] = {
    {{"list", kListHelp, 0, 1, "", false, false, false}, runList},
    {{"export", kExportHelp, 0, 1, "", true, false, false}, runExport},
    {{"import", kImportHelp, 1, 1, "the JSON file to import is missing", false, true, false}, runImport},
    {{"merge", kMergeHelp, 2, 2, "two files to merge are needed", false, true, true}, runMerge},
    {{"find", kFindHelp, 1, 2, "the text to find is missing", false, false, false}, runFind},
};

const Command *commandNamed(const std::string &name)
{
    for (const Command &c : kCommands) {
        if (name == c.info.name)
            return &c;
    }
    throw UsageError("unknown command " + name);
}

std::string oneLine(std::string message)
{
    for (std::size_t at; (at = message.find("\n\n")) != std::string::npos;)
        message.replace(at, 2, " ");
    return message;
}

} // namespace

int runTool(std::span<const std::string> args, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    std::istringstream nothing;
    return runTool(args, nothing, out, err, fs);
}

int runTool(std::span<const std::string> args, std::istream &in, std::ostream &out, std::ostream &err,
            FileSystem &fs)
{
    const Command *command = nullptr;
    std::string prefix = "zrvtool: ";
    int status = ExitOk;
    try {
        if (args.empty())
            throw UsageError("no command given");
        const std::string &first = args.front();
        if (first == "--help" || first == "-h" || first == "help") {
            out << (first == "help" && args.size() > 1 ? commandNamed(args[1])->info.help : kToolHelp);
        } else if (first == "--version") {
            out << "zrvtool " << ZRV_VERSION << '\n';
        } else {
            command = commandNamed(first);
            prefix += std::string(command->info.name) + ": ";
            Arguments parsed = parse(command->info, args.subspan(1));
            parsed.standardInput = &in;
            if (parsed.help)
                out << command->info.help;
            else
                command->run(parsed, out, err, fs);
        }
    } catch (const UsageError &e) {
        err << prefix << e.what() << "\nRun 'zrvtool " << (command ? std::string(command->info.name) + " " : std::string())
            << "--help' for how to use it.\n";
        return ExitBadUsage;
    } catch (const InputError &e) {
        err << prefix << e.what() << '\n';
        status = ExitBadInput;
    } catch (const FileError &e) {
        err << prefix << oneLine(e.what()) << '\n';
        status = ExitBadInput;
    } catch (const std::bad_alloc &) {
        err << prefix << "not enough memory\n";
        status = ExitBadInput;
    }
    out.flush();
    if (!out) {
        err << prefix << "standard output could not be written\n";
        status = ExitBadInput;
    }
    return status;
}

} // namespace zrv::tool
