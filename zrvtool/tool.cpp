#include "tool.h"

#include "check.h"
#include "cheattable.h"
#include "exports.h"
#include "helptexts.h"
#include "inputerror.h"
#include "jsonimport.h"
#include "matching.h"
#include "merge.h"
#include "shown.h"
#include "recordstream.h"
#include "recover.h"
#include "utf8.h"


#include "codepage.h"
#include "filesystem.h"
#include "processmemory.h"
#include "recordfile.h"
#include "zapis.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <map>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::tool {

namespace {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandInfo {
    const char *name;
    const char *help;
    std::size_t minFiles = 0;
    std::size_t maxFiles = 0;
    const char *tooFewFiles = "";
    bool takesFormat = false;
    bool writes = false;      // takes -o and --force
    bool needsOutput = false; // -o is required
    bool takesApply = false;
    // Options of this command alone: "--name=" takes a value, "--name" does not.
    std::vector<std::string> ownOptions = {};
};

struct Arguments {
    std::vector<std::string> files;
    std::optional<std::string> format;
    std::optional<std::string> output;
    bool exact = false;
    bool force = false;
    bool apply = false;
    bool help = false;
    std::istream *standardInput = nullptr;
    std::map<std::string, std::string> own; // ownOptions given, by name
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
        } else if (info.takesFormat && arg == "--exact") {
            parsed.exact = true;
        } else if (info.writes && (arg == "-o" || arg == "--output")) {
            parsed.output = value(arg);
        } else if (info.writes && arg.rfind("--output=", 0) == 0) {
            parsed.output = arg.substr(9);
        } else if (info.writes && arg == "--force") {
            parsed.force = true;
        } else if (info.takesApply && arg == "--apply") {
            parsed.apply = true;
        } else if (std::find(info.ownOptions.begin(), info.ownOptions.end(), arg + "=") != info.ownOptions.end()) {
            parsed.own[arg] = value(arg);
        } else if (const auto equals = arg.find('=');
                   equals != std::string::npos
                   && std::find(info.ownOptions.begin(), info.ownOptions.end(), arg.substr(0, equals + 1))
                          != info.ownOptions.end()) {
            parsed.own[arg.substr(0, equals)] = arg.substr(equals + 1);
        } else if (std::find(info.ownOptions.begin(), info.ownOptions.end(), arg) != info.ownOptions.end()) {
            parsed.own[arg];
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
    throw UsageError("unknown format " + *name + " (json, csv, text or ct)");
}

constexpr const char *kStandardStream = "-";

std::string fileOrDefault(const Arguments &a, std::size_t index = 0)
{
    return a.files.size() <= index ? std::string(kDataFileName) : a.files[index];
}

// A data file named on the command line, or standard input for -.
std::unique_ptr<RecordStream> openRecords(const Arguments &a, FileSystem &fs, const std::string &name)
{
    if (name == kStandardStream)
        return std::make_unique<RecordStream>(fs, *a.standardInput, name);
    return std::make_unique<RecordStream>(fs, name);
}

// An input named on the command line that is a pipe, a FIFO or a terminal
// (/dev/stdin, <(...)) rather than a file: it is read once, as a stream, as
// - is. Only a notebook must be a regular file.
bool isStream(const std::string &name)
{
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(std::u8string(name.begin(), name.end())), error);
    return !error
           && (std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status)
               || std::filesystem::is_socket(status));
}

// Such an input, opened; an InputError when it cannot be.
void openStream(std::ifstream &stream, const std::string &name)
{
    stream.open(std::filesystem::path(std::u8string(name.begin(), name.end())), std::ios::binary);
    if (!stream)
        throw InputError(shown(name) + ": could not be opened");
}

// The JSON file, read in pieces as the import parses it.
class InputBuffer : public std::streambuf {
public:
    InputBuffer(FileSystem &fs, const std::string &name) : m_file(open(fs, name)), m_buffer(1 << 16) {}

    void close()
    {
        try {
            m_file->close();
        } catch (const FileError &e) {
            throw InputError(e.reason());
        }
    }

protected:
    int_type underflow() override
    {
        try {
            const std::size_t got = m_file->readAt(m_offset, std::as_writable_bytes(std::span(m_buffer)));
            m_offset += got;
            setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
            return got == 0 ? traits_type::eof() : traits_type::to_int_type(m_buffer.front());
        } catch (const FileError &e) {
            throw InputError(e.reason());
        }
    }

private:
    static std::unique_ptr<OsFile> open(FileSystem &fs, const std::string &name)
    {
        try {
            return fs.openShared(name);
        } catch (const FileError &e) {
            throw InputError(name + ": " + e.reason());
        }
    }

    std::unique_ptr<OsFile> m_file;
    std::vector<char> m_buffer;
    std::uint64_t m_offset = 0;
};

// -o -: the output gathers in a scratch file and goes to standard output
// only when whole, so that a refused input writes nothing there either.
class StandardOutputFile : public NewFile {
public:
    StandardOutputFile(FileSystem &fs, std::ostream &out) : m_file(fs.createScratchFile()), m_out(out) {}

    void write(std::span<const std::byte> data) override
    {
        m_file->writeAt(m_size, data);
        m_size += data.size();
    }

    bool commit() override
    {
        std::vector<char> piece(1 << 16);
        for (std::uint64_t at = 0; at < m_size;) {
            const std::size_t got = m_file->readAt(at, std::as_writable_bytes(std::span(piece)));
            if (got == 0)
                throw FileError(FileAction::Read, m_file->name(), "It ended early.", FileKind::Temporary);
            m_out.write(piece.data(), std::streamsize(got));
            at += got;
        }
        m_file->close();
        return true;
    }

private:
    std::unique_ptr<OsFile> m_file;
    std::ostream &m_out;
    std::uint64_t m_size = 0;
};

// The output, unnamed until it is whole. Never one of the inputs.
std::unique_ptr<NewFile> createOutput(FileSystem &fs, const std::string &name, bool force,
                                      const std::vector<std::string> &inputs, std::ostream &out)
{
    if (name == kStandardStream)
        return std::make_unique<StandardOutputFile>(fs, out);
    for (const std::string &input : inputs) {
        if (input != kStandardStream && fs.sameFile(input, name))
            throw InputError(name + " is also an input, and an input is never written over");
    }
    // Not "already exists; add --force": a directory is never replaced. A
    // name that cannot be looked up here is reported by the steps that follow.
    std::error_code lookUp;
    if (std::filesystem::is_directory(std::filesystem::path(std::u8string(name.begin(), name.end())), lookUp))
        throw FileError(FileAction::Write, name, notRegularFileReason("a directory"));
    return fs.createNewFile(name, force);
}

void commitOutput(NewFile &file, const std::string &name)
{
    if (!file.commit())
        throw InputError(name + " already exists and is left as it is; add --force to replace it");
}

void runList(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const auto records = openRecords(a, fs, fileOrDefault(a));
    writeList(*records, out);
    records->close();
}

std::optional<std::string> ownOption(const Arguments &a, const std::string &name)
{
    const auto at = a.own.find(name);
    return at == a.own.end() ? std::nullopt : std::optional(at->second);
}

void runExport(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const auto record = ownOption(a, "--record");
    const auto name = ownOption(a, "--name");
    if (a.format == "ct") {
        if (record.has_value() == name.has_value())
            throw UsageError("a cheat table is of one record: give --record N or --name GAME");
        std::uint64_t number = 0;
        if (record) {
            const auto [end, error] = std::from_chars(record->data(), record->data() + record->size(), number);
            if (error != std::errc() || end != record->data() + record->size())
                throw UsageError("--record needs a record number, not " + *record);
        }
        if (a.exact)
            throw UsageError("--exact goes with --format csv");
        const auto records = openRecords(a, fs, fileOrDefault(a));
        exportCheatTable(*records, record ? std::optional(number) : std::nullopt, name, out);
        records->close();
        return;
    }
    if (record || name)
        throw UsageError("--record and --name choose the record of --format ct");
    const ExportFormat format = formatNamed(a.format);
    if (a.exact && format != ExportFormat::Csv)
        throw UsageError("--exact goes with --format csv");
    const auto records = openRecords(a, fs, fileOrDefault(a));
    writeExport(*records, format, ExportOptions{a.exact}, out);
    records->close();
}

void runImport(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const std::string &json = a.files.front();
    const std::string output = a.output.value_or(kDataFileName);
    std::optional<InputBuffer> input;
    std::ifstream pipe;
    std::istream *stream = a.standardInput;
    if (json != kStandardStream && isStream(json)) {
        openStream(pipe, json);
        stream = &pipe;
    } else if (json != kStandardStream) {
        input.emplace(fs, json);
    }
    const auto file = createOutput(fs, output, a.force, a.files, out);
    const auto readFailed = [&] {
        return InputError(json == kStandardStream ? std::string("standard input could not be read")
                                                  : shown(json) + ": could not be read");
    };
    try {
        std::istream fromFile(input ? &*input : nullptr);
        importJson(input ? fromFile : *stream, *file);
        if (input)
            input->close();
    } catch (const InputError &e) {
        if (!input && stream->bad())
            throw readFailed();
        throw InputError(json + ": " + e.what());
    }
    if (!input && stream->bad())
        throw readFailed();
    commitOutput(*file, output);
}

void runMerge(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    const std::string &first = a.files[0];
    const std::string &second = a.files[1];
    if (first == kStandardStream && second == kStandardStream)
        throw UsageError("standard input can be read only once");
    const auto firstRecords = openRecords(a, fs, first);
    const auto secondRecords = openRecords(a, fs, second);
    const auto file = createOutput(fs, *a.output, a.force, a.files, out);
    const MergeSummary result = merge(*firstRecords, *secondRecords, *file);
    commitOutput(*file, *a.output);
    firstRecords->close();
    secondRecords->close();
    std::ostream &summary = *a.output == kStandardStream ? err : out;

    auto origin = [&](const MergeSource &s) {
        return shown(s.input == 0 ? first : second) + " record " + std::to_string(s.record);
    };
    for (const MergeConflict &c : result.conflicts) {
        err << "zrvtool: merge: conflict: " << quotedText(toUtf8(c.name)) << " is in record " << c.earlier << " ("
            << origin(c.earlierSource) << ") and record " << c.later << " (" << origin(c.laterSource)
            << ") with different content; both are kept\n";
    }
    summary << shown(*a.output) << ": " << result.total << " records, " << result.total - result.fromSecond << " from "
            << shown(first) << " and " << result.fromSecond << " from " << shown(second) << " (" << result.alreadyThere
            << " of its records already there); " << result.conflicts.size()
            << (result.conflicts.size() == 1 ? " conflict" : " conflicts") << '\n';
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
    auto holds = [&](std::u16string_view text) {
        // The blanks that fill the field out are not its text.
        text = text.substr(0, text.find_last_not_of(u' ') + 1);
        return smallLetters(text).find(wanted) != std::u16string::npos;
    };
    const auto records = openRecords(a, fs, fileOrDefault(a, 1));
    writeList(*records, out, [&](const RecordBytes &record) {
        const Zapis z = Zapis::fromBytes(record);
        return holds(z[Field::Ime]) || holds(z[Field::Komentar]);
    });
    records->close();
}

void runRecover(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    recover(fs, fileOrDefault(a), a.apply, out);
}

void runImportCt(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    TableImportRequest request{a.files.front(), a.output.value_or(kDataFileName), ownOption(a, "--name"),
                               a.own.count("--fit") > 0, a.own.count("--append") > 0};
    if (request.append && a.force)
        throw UsageError("--append adds to FILE and --force replaces it: give one of them");
    if (request.append && request.output == kStandardStream)
        throw UsageError("--append adds to a file, not to standard output");
    if (request.table == kStandardStream && !request.name)
        throw UsageError("a table on standard input has no file name to name the record: give --name GAME");
    std::string table;
    if (request.table == kStandardStream) {
        table = readTableStream(*a.standardInput);
    } else if (isStream(request.table)) {
        std::ifstream pipe;
        openStream(pipe, request.table);
        table = readTableStream(pipe, request.table);
    } else {
        table = readTableFile(fs, request.table);
    }
    const auto write = [&](const Zapis &record) {
        // Appending writes the file anew, its records and then this one, and
        // puts the new file in its place. The output is made first: replacing
        // the file, it keeps other replacing writers out until it is in place,
        // so the records read here are the ones it replaces, and a second
        // appender waits and then adds to this one's file. Its shared lock
        // keeps the program from saving into the file meanwhile. The file read
        // is closed before the commit, as Windows renames over a file nobody
        // has open only.
        const auto file = createOutput(fs, request.output, a.force || request.append, {request.table}, out);
        std::unique_ptr<RecordStream> existing;
        if (request.append && fs.exists(request.output))
            existing = openRecords(a, fs, request.output);
        if (existing && existing->lastLength() != Zapis::Size) {
            throw InputError(request.output + " ends in a partial record of " + std::to_string(existing->lastLength())
                             + " bytes; a record is not added after it");
        }
        std::uint64_t number = 1;
        if (existing) {
            while (const RecordBytes *bytes = existing->next())
                file->write(*bytes);
            number = existing->count() + 1;
            existing->close();
        }
        file->write(record.toBytes());
        commitOutput(*file, request.output);
        return number;
    };
    importCheatTable(table, request, write, request.output == kStandardStream ? err : out, err);
}

std::optional<std::uint64_t> numberOption(const Arguments &a, const std::string &option, const char *what)
{
    const auto text = ownOption(a, option);
    if (!text)
        return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    if (error != std::errc() || end != text->data() + text->size() || text->empty())
        throw UsageError(option + " needs " + what + ", not " + *text);
    return number;
}

void runCheck(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    const auto record = numberOption(a, "--record", "a record number");
    const auto name = ownOption(a, "--name");
    if (record.has_value() == name.has_value())
        throw UsageError("the addresses checked are of one record: give --record N or --name GAME");
    const auto pid = numberOption(a, "--pid", "a process id");
    const auto process = ownOption(a, "--process");
    if (pid.has_value() == process.has_value())
        throw UsageError("the game to read is one process: give --pid PID or --process NAME");
    if (pid && *pid > UINT32_MAX)
        throw UsageError("--pid needs a process id, not " + *ownOption(a, "--pid"));
    CheckOptions options;
    if (const auto pointer = ownOption(a, "--pointer")) {
        if (*pointer != "4" && *pointer != "8")
            throw UsageError("--pointer is 4 or 8 (bytes), not " + *pointer);
        options.pointerSize = unsigned(*pointer == "4" ? 4 : 8);
    }
    const std::string format = a.format.value_or("text");
    if (format != "text" && format != "json")
        throw UsageError("unknown format " + format + " (text or json)");
    if (a.exact)
        throw UsageError("--exact goes with export --format csv");

    const auto records = openRecords(a, fs, fileOrDefault(a));
    const std::uint64_t n = chosenRecord(*records, record, name);
    const Zapis chosen = Zapis::fromBytes(records->at(n));
    records->close();
    std::u16string_view addresses = chosen[Field::Komentar];
    addresses = addresses.substr(0, addresses.find_last_not_of(u' ') + 1);

    std::uint32_t target = pid ? std::uint32_t(*pid) : 0;
    if (process) {
        const ProcessSearch search = processesNamed(*process);
        if (!search.error.empty())
            throw InputError(search.error);
        if (search.found.empty())
            throw InputError("no process is named " + quotedText(*process));
        if (search.found.size() > 1) {
            // One line, as every message is: pid (command line), ...
            std::string list;
            for (const ProcessFound &f : search.found)
                list += (list.empty() ? " " : ", ") + std::to_string(f.pid) + " (" + f.commandLine + ")";
            throw UsageError(std::to_string(search.found.size()) + " processes are named " + quotedText(*process)
                             + "; choose one with --pid:" + list);
        }
        target = search.found.front().pid;
    }
    const ProcessOpening opened = openProcessMemory(target);
    if (!opened.memory)
        throw InputError(opened.error.message);
    const CheckReport report = checkAddresses(toUtf8(addresses), *opened.memory, target, options);
    if (format == "json")
        writeCheckJson(report, out);
    else
        writeCheckText(report, out);
    const std::string summary = "record " + std::to_string(n) + ", process " + std::to_string(target) + ": " + checkSummary(report);
    const bool allRead = std::all_of(report.lines.begin(), report.lines.end(), [](const LineCheck &c) { return c.bytes.has_value(); });
    if (!allRead)
        throw InputError(summary);
    err << "zrvtool: check: " << summary << '\n';
}

struct Command {
    CommandInfo info;
    void (*run)(const Arguments &, std::ostream &out, std::ostream &err, FileSystem &);
};

const Command kCommands[] = {
    {.info = {.name = "list", .help = help::kList, .maxFiles = 1}, .run = runList},
    {.info = {.name = "export",
              .help = help::kExport,
              .maxFiles = 1,
              .takesFormat = true,
              .ownOptions = {"--record=", "--name="}},
     .run = runExport},
    {.info = {.name = "import",
              .help = help::kImport,
              .minFiles = 1,
              .maxFiles = 1,
              .tooFewFiles = "the JSON file to import is missing",
              .writes = true},
     .run = runImport},
    {.info = {.name = "merge",
              .help = help::kMerge,
              .minFiles = 2,
              .maxFiles = 2,
              .tooFewFiles = "two files to merge are needed",
              .writes = true,
              .needsOutput = true},
     .run = runMerge},
    {.info = {.name = "find",
              .help = help::kFind,
              .minFiles = 1,
              .maxFiles = 2,
              .tooFewFiles = "the text to find is missing"},
     .run = runFind},
    {.info = {.name = "recover", .help = help::kRecover, .maxFiles = 1, .takesApply = true}, .run = runRecover},
    {.info = {.name = "import-ct",
              .help = help::kImportCt,
              .minFiles = 1,
              .maxFiles = 1,
              .tooFewFiles = "the cheat table to import is missing",
              .writes = true,
              .ownOptions = {"--name=", "--fit", "--append"}},
     .run = runImportCt},
    {.info = {.name = "check",
              .help = help::kCheck,
              .maxFiles = 1,
              .takesFormat = true,
              .ownOptions = {"--record=", "--name=", "--pid=", "--process=", "--pointer="}},
     .run = runCheck},
};

const Command *commandNamed(const std::string &name)
{
    for (const Command &c : kCommands) {
        if (name == c.info.name)
            return &c;
    }
    throw UsageError("unknown command " + name);
}

} // namespace

std::vector<std::string> commandNames()
{
    std::vector<std::string> names;
    for (const Command &c : kCommands)
        names.emplace_back(c.info.name);
    return names;
}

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
            out << (first == "help" && args.size() > 1 ? commandNamed(args[1])->info.help : help::kTool);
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
        err << prefix << shown(e.what(), kMessageBytes) << "\nRun 'zrvtool " << (command ? std::string(command->info.name) + " " : std::string())
            << "--help' for how to use it.\n";
        return ExitBadUsage;
    } catch (const InputError &e) {
        err << prefix << shown(e.what(), kMessageBytes) << '\n';
        status = ExitBadInput;
    } catch (const FileError &e) {
        err << prefix << shown(oneLine(e.what()), kMessageBytes) << '\n';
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
