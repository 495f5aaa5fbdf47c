#include "tool.h"

#include "exports.h"
#include "inputerror.h"
#include "jsonimport.h"
#include "merge.h"
#include "utf8.h"

#include "osfile.h"
#include "notebook.h"
#include "recordfile.h"

#include <new>
#include <optional>
#include <ostream>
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

FILE is ZRV32.dll in the working directory unless given. A file the notebook
program has open is not read; an input is never written over, nor an existing
file without --force.

Exit status: 0 done, 1 bad input (a file that cannot be read, imported or
written), 2 bad usage.
Run 'zrvtool COMMAND --help' for a command's details.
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

std::string fileOrDefault(const Arguments &a)
{
    return a.files.empty() ? std::string(kDataFileName) : a.files.front();
}

std::string readText(FileSystem &fs, const std::string &name)
{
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
                 const std::vector<std::string> &inputs)
{
    for (const std::string &input : inputs) {
        if (fs.sameFile(input, name))
            throw InputError(name + " is also an input, and an input is never written over");
    }
    if (!fs.writeNewFile(name, notebook.bytes(), force))
        throw InputError(name + " already exists and is left as it is; add --force to replace it");
}

void runList(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    writeList(Notebook::read(fs, fileOrDefault(a)), out);
}

void runExport(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const ExportFormat format = formatNamed(a.format);
    writeExport(Notebook::read(fs, fileOrDefault(a)), format, out);
}

void runImport(const Arguments &a, std::ostream &, std::ostream &, FileSystem &fs)
{
    const std::string &json = a.files.front();
    const std::string output = a.output.value_or(kDataFileName);
    const std::string text = readText(fs, json);
    Notebook notebook;
    try {
        notebook = notebookFromJson(text);
    } catch (const InputError &e) {
        throw InputError(json + ": " + e.what());
    }
    writeOutput(fs, output, notebook, a.force, a.files);
}

void runMerge(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    const std::string &first = a.files[0];
    const std::string &second = a.files[1];
    const MergeResult result = merge(Notebook::read(fs, first), Notebook::read(fs, second));
    writeOutput(fs, *a.output, result.merged, a.force, a.files);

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
    out << *a.output << ": " << total << " records, " << total - fromSecond << " from " << first << " and "
        << fromSecond << " from " << second << " (" << result.alreadyThere << " of its records already there); "
        << result.conflicts.size() << (result.conflicts.size() == 1 ? " conflict" : " conflicts") << '\n';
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
    const Command *command = nullptr;
    std::string prefix = "zrvtool: ";
    int status = ExitOk;
    try {
        if (args.empty())
            throw UsageError("no command given");
        const std::string &first = args.front();
        if (first == "--help" || first == "-h" || first == "help") {
            out << (first == "help" && args.size() > 1 ? commandNamed(args[1])->info.help : kToolHelp);
        } else {
            command = commandNamed(first);
            prefix += std::string(command->info.name) + ": ";
            const Arguments parsed = parse(command->info, args.subspan(1));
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
