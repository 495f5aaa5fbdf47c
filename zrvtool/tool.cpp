/*
 * Runs the zrvtool command line: it finds the command in a table, parses the arguments by that
 * command's options into one Arguments value and calls the command's function. Functions check
 * combinations of options before they open a file. Those that write a file fill a new one and
 * commit it after its content is complete, so a refusal before that leaves the target as it was.
 * Failures travel as exceptions to runTool, which turns them into a message and an exit status. It
 * also tells its caller what kind of output is coming before anything is written.
 */
#include "tool.h"

#include "addresssigning.h"
#include "check.h"
#include "cheattable.h"
#include "escaping.h"
#include "exports.h"
#include "helptexts.h"
#include "inputerror.h"
#include "jsonimport.h"
#include "matching.h"
#include "merge.h"
#include "recordstream.h"
#include "recover.h"
#include "textmatcher.h"
#include "utf8.h"


#include "codepage.h"
#include "textops.h"
#include "filesystem.h"
#include "checkedgame.h"
#include "executableimage.h"
#include "filesystemprotocol.h"
#include "processmemory.h"
#include "recordfile.h"
#include "zapis.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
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
#include <variant>
#include <vector>

namespace zrv::tool {

namespace {

// The command line itself is wrong. runTool answers it with ExitBadUsage and a hint at --help,
// while InputError and FileError end in ExitBadInput without the hint.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The formats the commands write, as --format names them.
enum class Format { Json, Csv, Text, Ct };

struct FormatName {
    const char *name;
    Format format;
};

// A --format's choices, and how its usage message lists them.
struct FormatChoices {
    std::vector<FormatName> names;
    // Written by hand beside names and printed when take refuses a value, so a format added to
    // names has to be added here too.
    const char *listed;
};

const FormatChoices kExportFormats{
    {{"json", Format::Json}, {"csv", Format::Csv}, {"text", Format::Text}, {"ct", Format::Ct}},
    "json, csv, text or ct"};
const FormatChoices kCheckFormats{{{"text", Format::Text}, {"json", Format::Json}}, "text or json"};

// The width of the game's pointers, in bytes.
enum class PointerWidth : unsigned { Four = 4, Eight = 8 };

// The command line as the command reads it: every option already of its type.
struct Arguments {
    std::vector<std::string> files;
    // Empty when the option was not given, which lets each command choose its own default:
    // runExport takes JSON, runCheck writes text.
    std::optional<Format> format;
    std::optional<std::string> output;
    std::optional<std::uint64_t> record;
    std::optional<std::string> name;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> process;
    std::optional<std::string> image;
    std::optional<PointerWidth> pointerWidth;
    bool exact = false;
    bool force = false;
    bool apply = false;
    bool fit = false;
    bool append = false;
    bool noBom = false;
    bool utf8 = false;
    bool help = false;
    bool write = false;
    // Not owned. Null while parse runs; runTool sets it before it calls the command's function, so
    // the functions may dereference it.
    std::istream *standardInput = nullptr;
};

// The kind selects both the conversion in take and the member of OptionTarget that take asks for.
// The two must agree, or std::get throws std::bad_variant_access, which runTool does not catch;
// the small builder functions below keep them paired.
enum class OptionKind { Flag, RecordNumber, ProcessId, Text, PointerWidth, OneOf };

// Where an option's value goes in Arguments, by its kind.
using OptionTarget = std::variant<bool Arguments::*, std::optional<std::uint64_t> Arguments::*,
                                  std::optional<std::uint32_t> Arguments::*, std::optional<std::string> Arguments::*,
                                  std::optional<PointerWidth> Arguments::*, std::optional<Format> Arguments::*>;

// The name includes its dashes, as in "--format", because parse compares it with the argument's
// text up to any equals sign.
struct Option {
    const char *name;
    const char *alias; // a short spelling, or nullptr
    OptionKind kind;
    OptionTarget target;
    bool repeats = false;
    const FormatChoices *choices = nullptr; // of OneOf
};

// A flag may be given again to no effect; an option with a value only once.
Option flag(const char *name, bool Arguments::*target) { return {name, nullptr, OptionKind::Flag, target, true}; }
Option recordNumber(const char *name, std::optional<std::uint64_t> Arguments::*target)
{
    return {name, nullptr, OptionKind::RecordNumber, target};
}
Option processId(const char *name, std::optional<std::uint32_t> Arguments::*target)
{
    return {name, nullptr, OptionKind::ProcessId, target};
}
Option text(const char *name, std::optional<std::string> Arguments::*target, const char *alias = nullptr)
{
    return {name, alias, OptionKind::Text, target};
}
Option pointerWidth(const char *name, std::optional<PointerWidth> Arguments::*target)
{
    return {name, nullptr, OptionKind::PointerWidth, target};
}
// Keeps the address of choices, not a copy, so they must outlive the option. The format tables
// above are constants of the namespace and do.
Option oneOf(const char *name, const FormatChoices &choices, std::optional<Format> Arguments::*target)
{
    return {name, nullptr, OptionKind::OneOf, target, false, &choices};
}

// What parse enforces for a command. The defaults describe one that takes no files, no output and
// no options, so an entry in kCommands states only what differs; a command that accepts a file has
// to raise maxFiles.
struct CommandInfo {
    const char *name;
    const char *help;
    std::size_t minFiles = 0;
    std::size_t maxFiles = 0;
    const char *tooFewFiles = "";
    bool needsOutput = false; // -o is required
    std::vector<Option> options = {};
};

// A whole number of decimal digits, and no more than most.
std::optional<std::uint64_t> wholeNumber(const std::string &text, std::uint64_t most)
{
    std::uint64_t number = 0;
    // For an unsigned type from_chars accepts no sign, leading blank or prefix, and it reports a
    // value beyond 64 bits as an error. The test of end refuses "12x", where reading stops after
    // 12. Leading zeros pass: "007" is 7.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || number > most)
        return std::nullopt;
    return number;
}

// The value of option as its kind takes it, spelled as given. Numbers count
// from 1: record 0 and process 0 are as wrong as -1.
void take(const Option &option, const std::string &spelled, const std::string &value, Arguments &into)
{
    switch (option.kind) {
    case OptionKind::Flag:
        into.*std::get<bool Arguments::*>(option.target) = true;
        return;
    case OptionKind::Text:
        into.*std::get<std::optional<std::string> Arguments::*>(option.target) = value;
        return;
    case OptionKind::RecordNumber: {
        const auto number = wholeNumber(value, UINT64_MAX);
        if (!number || *number == 0)
            throw UsageError(spelled + " needs a record number, not " + value);
        into.*std::get<std::optional<std::uint64_t> Arguments::*>(option.target) = *number;
        return;
    }
    case OptionKind::ProcessId: {
        const auto number = wholeNumber(value, UINT32_MAX);
        if (!number || *number == 0)
            throw UsageError(spelled + " needs a process id, not " + value);
        // The conversion loses nothing, as wholeNumber has already refused anything above
        // UINT32_MAX.
        into.*std::get<std::optional<std::uint32_t> Arguments::*>(option.target) = std::uint32_t(*number);
        return;
    }
    case OptionKind::PointerWidth:
        // Compared as text, so "04" and "8 " are refused too.
        if (value != "4" && value != "8")
            throw UsageError(spelled + " is 4 or 8 (bytes), not " + value);
        into.*std::get<std::optional<PointerWidth> Arguments::*>(option.target) = value == "4" ? PointerWidth::Four : PointerWidth::Eight;
        return;
    case OptionKind::OneOf:
        for (const FormatName &choice : option.choices->names) {
            if (value == choice.name) {
                into.*std::get<std::optional<Format> Arguments::*>(option.target) = choice.format;
                return;
            }
        }
        // Reached when no choice matched, since a match returns from inside the loop. Names are
        // compared exactly, so "CSV" is unknown.
        throw UsageError("unknown format " + value + " (" + option.choices->listed + ")");
    }
}

// The options of every command.
const std::vector<Option> kGlobalOptions = {flag("--utf8", &Arguments::utf8)};

// Into parsed, which keeps the global flags seen when the command line is
// refused, so that the refusal is written as they ask.
void parse(const CommandInfo &info, std::span<const std::string> args, Arguments &parsed)
{
    // An option with its value, held back until the whole line is scanned. Values are converted
    // only afterwards, so "check --record x --help" prints the help instead of refusing x. An
    // unknown option is still refused during the scan, even with --help behind it.
    struct Given {
        const Option *option;
        std::string spelled;
        std::string value;
    };
    std::vector<Given> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone dash is a file name, standing for a standard stream, and so is an empty argument;
        // testing for empty first keeps arg[0] on a real character. After "--" everything is a
        // file, even "--force".
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        // --name VALUE, --name=VALUE, or the alias and VALUE; a flag is its name alone.
        const auto equals = arg.find('=');
        const std::string spelled = arg.substr(0, equals);
        // The alias matches only without an equals sign: "--output=x" is taken, but "-o=x" is
        // refused as unknown.
        const auto named = [&](const Option &o) {
            return spelled == o.name || (equals == std::string::npos && o.alias && spelled == o.alias);
        };
        // Taken at once and not put in given, so that --utf8 counts even if a later argument is
        // refused. Written as "--utf8=x" it falls through to the command's own options and is
        // refused there.
        if (const auto global = std::find_if(kGlobalOptions.begin(), kGlobalOptions.end(), named);
            global != kGlobalOptions.end() && equals == std::string::npos) {
            take(*global, spelled, {}, parsed);
            continue;
        }
        const auto option = std::find_if(info.options.begin(), info.options.end(), named);
        if (option == info.options.end() || (option->kind == OptionKind::Flag && equals != std::string::npos))
            throw UsageError("unknown option " + arg);
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (option->kind != OptionKind::Flag) {
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            // The next argument is taken as it stands, even when it starts with a dash: "-o -"
            // names standard output, and "--name --force" gives the name "--force".
            value = args[++i];
        }
        // Compares which option it is, not how it was spelled, so "-o a --output b" counts as
        // given twice. The pointers lead into info.options, which does not change during the scan.
        if (!option->repeats
            && std::any_of(given.begin(), given.end(), [&](const Given &g) { return g.option == &*option; }))
            throw UsageError(spelled + " is given twice; give it once");
        given.push_back({&*option, spelled, std::move(value)});
    }
    // Help needs no files and no valid values, so the checks below are skipped.
    if (parsed.help)
        return;
    for (const Given &g : given)
        take(*g.option, g.spelled, g.value, parsed);
    if (parsed.files.size() < info.minFiles)
        throw UsageError(info.tooFewFiles);
    // With more than maxFiles files, the element at index maxFiles exists and is the first one too
    // many.
    if (parsed.files.size() > info.maxFiles)
        throw UsageError("too many files: " + parsed.files[info.maxFiles]);
    if (info.needsOutput && !parsed.output)
        throw UsageError("the file to write is missing: -o OUT");
    // An empty name can come from "--output=" or from an empty argument after -o.
    if (parsed.output && parsed.output->empty())
        throw UsageError("the file to write has an empty name");
}

// Stands for standard input where a file to read is named, and for standard output as the value of
// -o.
constexpr const char *kStandardStream = "-";

// The index is for commands whose first argument is not the data file: runFind passes 1, because
// its files[0] is the text to search for.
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
    // The name is read as UTF-8 through u8string, whatever the platform's narrow encoding is. If
    // the lookup fails the answer is false, and the caller goes on to open the name as an ordinary
    // file, which reports the trouble.
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(std::u8string(name.begin(), name.end())), error);
    return !error
           && (std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status)
               || std::filesystem::is_socket(status));
}

// Such an input, opened; an InputError when it cannot be.
void openStream(std::ifstream &stream, const std::string &name)
{
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    stream.open(path, std::ios::binary);
    if (stream)
        return;
    // A socket is connected to, never opened: told as what it is.
    std::error_code error;
    if (std::filesystem::is_socket(std::filesystem::status(path, error)))
        throw InputError(shown(name) + ": could not be opened. It is " + kindText(EntryKind::Socket)
                         + ", not a regular file, and holds nothing to read.");
    throw InputError(shown(name) + ": could not be opened");
}

// The JSON file, read in pieces as the import parses it.
class InputBuffer : public std::streambuf {
public:
    // Opens the file at once but reads nothing until the first underflow. The buffer holds 64 KiB
    // (1 << 16 is 65536).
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
    // Refills the whole buffer from m_offset and moves the offset on by what was read; a read of
    // no bytes is the end of the file. to_int_type is needed so that a byte 0xFF is not mistaken
    // for eof.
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
    // Adds the file's name to the message, because runImport opens the file outside its try block.
    // close and underflow throw the bare reason, as the handler in runImport puts the name before
    // it.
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
    // Keeps a reference to out, so the stream must outlive this object.
    StandardOutputFile(FileSystem &fs, std::ostream &out) : m_file(fs.createScratchFile()), m_out(out) {}

    void write(std::span<const std::byte> data) override
    {
        m_file->writeAt(m_size, data);
        m_size += data.size();
    }

    // Copies the scratch file to the stream in pieces of 64 KiB. A failed write to the stream is
    // not tested here: runTool looks at the state of out after the command. The result is true in
    // each case that does not throw, as there is no existing file to spare.
    bool commit() override
    {
        std::vector<char> piece(1 << 16);
        for (std::uint64_t at = 0; at < m_size;) {
            const std::size_t got = m_file->readAt(at, std::as_writable_bytes(std::span(piece)));
            // Without this a file shorter than m_size would keep the loop running for ever, since
            // at would no longer grow.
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
    // Applies with --force too: "merge a b -o a --force" is refused. A caller that means to
    // replace a file it reads leaves that file out of inputs, as runSign does, and runImportCt
    // when it appends.
    for (const std::string &input : inputs) {
        if (input != kStandardStream && fs.sameFile(input, name))
            throw InputError(name + " is also an input, and an input is never written over");
    }
    // Not "already exists; add --force": a directory is never replaced. A
    // name that cannot be looked up here is reported by the steps that follow.
    std::error_code lookUp;
    if (std::filesystem::is_directory(std::filesystem::path(std::u8string(name.begin(), name.end())), lookUp))
        throw FileError(FileAction::Write, name, notRegularFileReason("a directory"));
    // A link named as the file to replace stays: the file it leads to is
    // replaced beside it, as the program saves into it.
    return fs.createNewFile(force ? fs.resolvedName(name) : name, force);
}

void commitOutput(NewFile &file, const std::string &name)
{
    // StandardOutputFile never returns false, so this message concerns named files only.
    if (!file.commit())
        throw InputError(name + " already exists and is left as it is; add --force to replace it");
}

void runList(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const auto records = openRecords(a, fs, fileOrDefault(a));
    writeList(*records, out);
    records->close();
}

// runExport handles Ct before it calls this, so the value does not arrive here; it shares the Json
// case so that the switch names each enumerator.
ExportFormat exportFormat(Format format)
{
    switch (format) {
    case Format::Csv: return ExportFormat::Csv;
    case Format::Text: return ExportFormat::Text;
    case Format::Json:
    case Format::Ct: break;
    }
    return ExportFormat::Json;
}

void runExport(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    const Format format = a.format.value_or(Format::Json);
    if (format == Format::Ct) {
        // The two are equal when both or neither are given, so this demands exactly one. runCheck,
        // runSign and processGiven test their pairs the same way.
        if (a.record.has_value() == a.name.has_value())
            throw UsageError("a cheat table is of one record: give --record N or --name GAME");
        if (a.exact || a.noBom)
            throw UsageError(std::string(a.exact ? "--exact" : "--no-bom") + " goes with --format csv");
        const auto records = openRecords(a, fs, fileOrDefault(a));
        exportCheatTable(*records, a.record, a.name, out, err);
        records->close();
        return;
    }
    if (a.record || a.name)
        throw UsageError("--record and --name choose the record of --format ct");
    if ((a.exact || a.noBom) && format != Format::Csv)
        throw UsageError(std::string(a.exact ? "--exact" : "--no-bom") + " goes with --format csv");
    const auto records = openRecords(a, fs, fileOrDefault(a));
    // --no-bom can only take the mark away; where kCsvMarkedByDefault is false it changes nothing.
    // For JSON and text, exact is false here because of the check above.
    writeExport(*records, exportFormat(format), ExportOptions{a.exact, kCsvMarkedByDefault && !a.noBom}, out);
    records->close();
}

void runImport(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    const std::string &json = a.files.front();
    const std::string output = a.output.value_or(kDataFileName);
    // The JSON comes from one of three places: input for an ordinary file, pipe for a FIFO or
    // device, or standard input. While input is set, stream is not read.
    std::optional<InputBuffer> input;
    std::ifstream pipe;
    std::istream *stream = a.standardInput;
    if (json != kStandardStream && isStream(json)) {
        openStream(pipe, json);
        stream = &pipe;
    } else if (json != kStandardStream) {
        input.emplace(fs, json);
    }
    // Made after the input has been opened, so a JSON file that cannot be opened ends the command
    // before there is any output.
    const auto file = createOutput(fs, output, a.force, a.files, out);
    const auto readFailed = [&] {
        return InputError(json == kStandardStream ? std::string("standard input could not be read")
                                                  : shown(json) + ": could not be read");
    };
    try {
        // Without input this stream has a null buffer and is bad from the start. That does no
        // harm, as importJson is then given *stream.
        std::istream fromFile(input ? &*input : nullptr);
        importJson(input ? fromFile : *stream, *file);
        if (input)
            input->close();
    } catch (const InputError &e) {
        // A stream that fails halfway looks to the parser like JSON cut short. The bad bit tells
        // the two apart, so the user hears of the read failure and not of a syntax error.
        if (!input && stream->bad())
            throw readFailed();
        throw InputError(json + ": " + e.what());
    }
    // A read failure may also pass for a plain end of input and raise no error in the import, so
    // it is tested once more before the output is committed.
    if (!input && stream->bad())
        throw readFailed();
    // Outside the try block, so that a message about the output does not get the input's name in
    // front of it.
    commitOutput(*file, output);
}

void runMerge(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    const std::string &first = a.files[0];
    const std::string &second = a.files[1];
    // Both inputs would draw from the same stream, and the first would leave nothing for the
    // second.
    if (first == kStandardStream && second == kStandardStream)
        throw UsageError("standard input can be read only once");
    const auto firstRecords = openRecords(a, fs, first);
    const auto secondRecords = openRecords(a, fs, second);
    const auto file = createOutput(fs, *a.output, a.force, a.files, out);
    const MergeSummary result = merge(*firstRecords, *secondRecords, *file);
    commitOutput(*file, *a.output);
    firstRecords->close();
    secondRecords->close();
    // With -o - the merged records go to standard output, so the summary moves to standard error
    // to keep out of the data. runImportCt does likewise.
    std::ostream &summary = *a.output == kStandardStream ? err : out;

    auto origin = [&](const MergeSource &s) {
        return shown(s.input == 0 ? first : second) + " record " + std::to_string(s.record);
    };
    // Conflicts are told but are no failure: the output is already committed and the exit status
    // stays ExitOk.
    for (const MergeConflict &c : result.conflicts) {
        err << "zrvtool: merge: conflict: " << quotedText(toUtf8(c.name)) << " is in record " << c.earlier << " ("
            << origin(c.earlierSource) << ") and record " << c.later << " (" << origin(c.laterSource)
            << ") with different content; both are kept\n";
    }
    // The records from the first file are what the second did not add: a total of 12 with 4 from
    // the second prints "12 records, 8 from" the first "and 4 from" the second.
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
    // The size is compared with the number of code points below, to notice text that did not
    // convert one for one. Such a search ends as one without matches, with success and without
    // opening the data file.
    const std::u16string text = codePageText(*points);
    const std::optional<TextMatcher> matcher = TextMatcher::make(text);
    // No field can hold a character outside the code page.
    if (text.size() != points->size() || !matcher)
        return;
    const auto records = openRecords(a, fs, fileOrDefault(a, 1));
    writeList(*records, out, [&](const RecordBytes &record) { return matcher->inRecord(record); });
    records->close();
}

void runRecover(const Arguments &a, std::ostream &out, std::ostream &, FileSystem &fs)
{
    recover(fs, fileOrDefault(a), a.apply, out);
}

void runImportCt(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    TableImportRequest request{a.files.front(), a.output.value_or(kDataFileName), a.name, a.fit, a.append};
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
    // Handed to importCheatTable as a callback, so the output is created only when that function
    // calls it with a finished record; a table refused earlier leaves the output untouched.
    // Returns the number of the new record, counted from 1.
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
        // Records are found by their fixed size. One written after a partial record would start at
        // the wrong offset, and a reader would split it across two records.
        if (existing && existing->lastLength() != Zapis::Size) {
            throw InputError(request.output + " ends in a partial record of " + std::to_string(existing->lastLength())
                             + " bytes; a record is not added after it");
        }
        std::uint64_t number = 1;
        if (existing) {
            while (const RecordBytes *bytes = existing->next())
                file->write(*bytes);
            // After the loop count covers the records copied: appending to a file of 5 gives the
            // new record number 6.
            number = existing->count() + 1;
            existing->close();
        }
        file->write(record.toBytes());
        commitOutput(*file, request.output);
        return number;
    };
    importCheatTable(table, request, write, request.output == kStandardStream ? err : out, err);
}

// How much of a command line the list of processes of a name shows.
constexpr std::size_t kShownCommandLine = 200;

// check --image: record n's addresses against the module file named name.
void checkImageFile(const std::string &name, std::uint64_t n, const std::string &addresses, bool json, std::ostream &out,
                    std::ostream &err, FileSystem &fs)
{
    // Reading has three ways to fail, each with its own message: an exception, an empty optional
    // for a file that does not exist, and notRead for something that is not a regular file or is
    // too large.
    std::optional<SmallFile> file;
    try {
        file = fs.readSmallFile(name, kMaxImageSize);
    } catch (const FileError &e) {
        throw InputError(shown(name) + ": " + e.reason());
    }
    if (!file)
        throw InputError(shown(name) + ": no such file");
    // Shifting right by 30 turns the limit from bytes into whole GiB.
    if (!file->notRead.empty())
        throw InputError(shown(name) + " is " + file->notRead + ", and a module's file is a regular file of at most "
                         + std::to_string(kMaxImageSize >> 30) + " GiB");
    const auto read = readExecutableImage(std::span(reinterpret_cast<const std::uint8_t *>(file->bytes.data()), file->bytes.size()));
    if (const auto *refusal = std::get_if<ImageRefusal>(&read))
        throw InputError(shown(name) + ": " + refusal->reason);
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    // Only the last part of the path goes to checkImage: bin/game.exe is checked as game.exe.
    const std::u8string base = path.filename().u8string();
    const ImageCheckReport report = checkImage(addresses, std::get<ExecutableImage>(read), std::string(base.begin(), base.end()));
    if (report.lines.empty())
        throw InputError("record " + std::to_string(n) + " has no address line");
    if (json)
        writeImageCheckJson(report, out);
    else
        writeImageCheckText(report, out);
    // The report has already gone to out. If any line is unresolved the summary becomes the error
    // message and the exit status says so, yet the user still gets the full report. An empty
    // report was refused above; all_of would have called it a success.
    const std::string summary = "record " + std::to_string(n) + ", image " + shown(name) + ": " + imageCheckSummary(report);
    if (!std::all_of(report.lines.begin(), report.lines.end(), [](const ImageLineCheck &c) { return c.resolved(); }))
        throw InputError(summary);
    err << "zrvtool: check: " << summary << '\n';
}

// Of a command that reads a game: that one is named, by --pid or --process.
void processGiven(const Arguments &a)
{
    // runCheck and runSign call this before they open the data file, and chosenProcess relies on
    // it.
    if (a.pid.has_value() == a.process.has_value())
        throw UsageError("the game to read is one process: give --pid PID or --process NAME");
    if (a.process && a.process->empty())
        throw UsageError("--process needs the name of the game's executable");
}

// The process --pid or --process names.
std::uint32_t chosenProcess(const Arguments &a)
{
    // The 0 is only a starting value: processGiven has made sure that either a pid is present or
    // the branch below sets target, and take refuses a pid of 0.
    std::uint32_t target = a.pid.value_or(0);
    if (const auto &process = a.process) {
        const ProcessSearch search = processesNamed(*process);
        if (!search.error.empty())
            throw InputError(search.error);
        if (search.found.empty())
            throw InputError("no process is named " + quotedText(*process));
        // Two or more matches are a usage error, as the remedy is a different command line; no
        // process is picked on the user's behalf. The first item of the list starts with a blank
        // because the message ends in a colon.
        if (search.found.size() > 1) {
            // One line, as every message is: pid (command line), ...
            std::string list;
            for (const ProcessFound &f : search.found)
                list += (list.empty() ? " " : ", ") + std::to_string(f.pid) + " (" + shown(f.commandLine, kShownCommandLine) + ")";
            throw UsageError(std::to_string(search.found.size()) + " processes are named " + quotedText(*process)
                             + "; choose one with --pid:" + list);
        }
        target = search.found.front().pid;
    }
    return target;
}

void runCheck(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    if (a.record.has_value() == a.name.has_value())
        throw UsageError("the addresses checked are of one record: give --record N or --name GAME");
    // An image on disk and a running process are two different sources for the check, so the
    // options for choosing and reading a process are refused beside --image.
    if (a.image) {
        if (a.pid || a.process)
            throw UsageError("--image checks a file instead of the running game: give it without --pid and --process");
        if (a.pointerWidth)
            throw UsageError("--pointer goes with the running game, not with --image");
        if (a.image->empty())
            throw UsageError("--image needs the name of the game's executable or library file");
    } else {
        processGiven(a);
    }
    CheckOptions options;
    // The enumerators' values are the byte counts themselves, so the conversion needs no table.
    // Without --pointer the default of CheckOptions stays.
    if (a.pointerWidth)
        options.pointerSize = unsigned(*a.pointerWidth);
    // The command lists --exact among its options just to refuse it here, with a message that says
    // where it belongs instead of "unknown option".
    if (a.exact)
        throw UsageError("--exact goes with export --format csv");

    const auto records = openRecords(a, fs, fileOrDefault(a));
    const std::uint64_t n = chosenRecord(*records, a.record, a.name);
    // The record is taken out and the data file closed before the process is opened, so the file
    // is not held open while the game's memory is read.
    const Zapis chosen = Zapis::fromBytes(records->at(n));
    records->close();
    const std::u16string_view addresses = withoutFillingBlanks(chosen[Field::Komentar]);
    if (a.image) {
        checkImageFile(*a.image, n, toUtf8(addresses), a.format == Format::Json, out, err, fs);
        return;
    }

    const std::uint32_t target = chosenProcess(a);
    ProcessOpening opened = openProcessMemory(target);
    // A null memory is how a failed opening shows; error then holds the message. On success the
    // ownership moves into game below, and opened.memory is not used again.
    if (!opened.memory)
        throw InputError(opened.error.message);
    CheckedGame game(std::move(opened.memory), target);
    const CheckReport report = game.check(toUtf8(addresses), options);
    if (report.lines.empty()) {
        // Nothing checked is not a success.
        throw InputError("record " + std::to_string(n) + " has no address line");
    }
    if (a.format == Format::Json)
        writeCheckJson(report, out);
    else
        writeCheckText(report, out);
    const std::string summary = "record " + std::to_string(n) + ", process " + std::to_string(target) + ": " + checkSummary(report);
    // A line counts when its bytes were read, so one that leads to an address but cannot be read
    // there makes the check fail. The report is written before this test and is seen either way.
    const bool allRead = std::all_of(report.lines.begin(), report.lines.end(), [](const LineCheck &c) { return c.bytes.has_value(); });
    if (!allRead)
        throw InputError(summary);
    err << "zrvtool: check: " << summary << '\n';
}

void runSign(const Arguments &a, std::ostream &out, std::ostream &err, FileSystem &fs)
{
    if (a.record.has_value() == a.name.has_value())
        throw UsageError("the addresses signed are of one record: give --record N or --name GAME");
    processGiven(a);
    const std::string name = fileOrDefault(a);
    if (a.write && name == kStandardStream)
        throw UsageError("--write puts the lines in a file, not in standard input");
    // Tested after the options, so a wrong command line is reported as such even in a build that
    // cannot sign.
    if (!canSign())
        throw InputError("this build cannot make signatures");

    const auto records = openRecords(a, fs, name);
    const std::uint64_t n = chosenRecord(*records, a.record, a.name);
    // The raw bytes are kept so that, with --write, they can be compared with the record in the
    // file just before it is replaced.
    const RecordBytes before = records->at(n);
    records->close();
    const Zapis chosen = Zapis::fromBytes(before);
    const std::string addresses = toUtf8(withoutFillingBlanks(chosen[Field::Komentar]));

    const std::uint32_t target = chosenProcess(a);
    ProcessOpening opened = openProcessMemory(target);
    if (!opened.memory)
        throw InputError(opened.error.message);
    CheckedGame game(std::move(opened.memory), target);
    const Signing signing = signAddresses(game, addresses);
    // Writes all the lines, signed or not, and the reasons before the result is judged, so they
    // are seen even when the command ends in an error below.
    for (const std::string &line : signing.lines)
        out << escapedText(line, true) << '\n';
    for (const NotSigned &line : signing.notSigned) {
        err << "zrvtool: sign: line " << line.line << ": " << escapedText(line.text, true) << ": not signed: "
            << escapedText(line.reason, true) << '\n';
    }
    // Lines without a module base are in neither list. A record of 5 lines, 3 of them with a
    // module and 2 of those signed, prints "2 of 3 module lines signed".
    const std::string summary = "record " + std::to_string(n) + ", process " + std::to_string(target) + ": "
                                + std::to_string(signing.signedLines.size()) + " of "
                                + std::to_string(signing.signedLines.size() + signing.notSigned.size())
                                + " module lines signed";
    if (signing.signedLines.empty())
        throw InputError(summary);
    if (!a.write) {
        err << "zrvtool: sign: " << summary << '\n';
        return;
    }
    const std::string joined = joinLines(signing.lines);
    const std::size_t width = fieldInfo(Field::Komentar).width;
    // Whatever joinLines puts between the lines counts towards the width too. When the text is too
    // long the file is left alone, and the signed lines have already been printed for the user.
    const std::size_t length = characters(joined);
    if (length > width) {
        std::string lines;
        for (const std::size_t line : signing.signedLines)
            lines += (lines.empty() ? "" : ", ") + std::to_string(line);
        throw InputError("record " + std::to_string(n) + " is not written: its addresses with line"
                         + (signing.signedLines.size() == 1 ? " " : "s ") + lines + " signed are "
                         + std::to_string(length) + " characters, more than the " + std::to_string(width)
                         + " the field holds");
    }
    // Starts from the record as read and changes the one field, so the other fields are written
    // back as they were.
    Zapis record = chosen;
    const auto points = codePointsOf(joined);
    record.assign(Field::Komentar, codePageText(points.value_or(std::u32string())));
    // Written as import-ct --append writes: the new file is made first, which
    // keeps other writers out until it is in place, and the record read again
    // under it must be the one signed.
    const auto file = createOutput(fs, name, true, {}, out);
    const auto existing = openRecords(a, fs, name);
    // The count is tested first, so at(n) is not asked for a record that a shortened file no
    // longer has.
    if (existing->count() < n || existing->at(n) != before)
        throw InputError("record " + std::to_string(n) + " of " + shown(name) + " changed while it was signed; nothing is written");
    // The comparison above has read record n, and the copy has to begin again with the first
    // record.
    existing->rewind();
    std::uint64_t number = 0;
    // number is raised before the comparison and so counts from 1, as n does. The other records
    // are copied byte for byte.
    while (const RecordBytes *bytes = existing->next())
        file->write(++number == n ? record.toBytes() : *bytes);
    // Closed before the commit for the reason given in runImportCt: the file is about to be
    // replaced.
    existing->close();
    commitOutput(*file, name);
    err << "zrvtool: sign: " << summary << "; written to " << shown(name) << '\n';
}

// The run pointer also identifies the command: outputIsText compares it to find out which rule
// applies.
struct Command {
    CommandInfo info;
    void (*run)(const Arguments &, std::ostream &out, std::ostream &err, FileSystem &);
};

// The options that go together: the output of the commands that write, and
// the format of those that read.
std::vector<Option> writing(std::vector<Option> own = {})
{
    // Adds to the command's own options, passed by value, the pair that import, merge and
    // import-ct share.
    own.push_back(text("--output", &Arguments::output, "-o"));
    own.push_back(flag("--force", &Arguments::force));
    return own;
}

// Designated initializers must follow the order in which CommandInfo declares its members.
// commandNames returns the names in the order of this table.
const Command kCommands[] = {
    {.info = {.name = "list", .help = help::kList, .maxFiles = 1}, .run = runList},
    {.info = {.name = "export",
              .help = help::kExport,
              .maxFiles = 1,
              .options = {oneOf("--format", kExportFormats, &Arguments::format), flag("--exact", &Arguments::exact),
                          flag("--no-bom", &Arguments::noBom), recordNumber("--record", &Arguments::record),
                          text("--name", &Arguments::name)}},
     .run = runExport},
    {.info = {.name = "import",
              .help = help::kImport,
              .minFiles = 1,
              .maxFiles = 1,
              .tooFewFiles = "the JSON file to import is missing",
              .options = writing()},
     .run = runImport},
    {.info = {.name = "merge",
              .help = help::kMerge,
              .minFiles = 2,
              .maxFiles = 2,
              .tooFewFiles = "two files to merge are needed",
              .needsOutput = true,
              .options = writing()},
     .run = runMerge},
    {.info = {.name = "find",
              .help = help::kFind,
              .minFiles = 1,
              .maxFiles = 2,
              .tooFewFiles = "the text to find is missing"},
     .run = runFind},
    {.info = {.name = "recover", .help = help::kRecover, .maxFiles = 1, .options = {flag("--apply", &Arguments::apply)}},
     .run = runRecover},
    {.info = {.name = "import-ct",
              .help = help::kImportCt,
              .minFiles = 1,
              .maxFiles = 1,
              .tooFewFiles = "the cheat table to import is missing",
              .options = writing({text("--name", &Arguments::name), flag("--fit", &Arguments::fit),
                                  flag("--append", &Arguments::append)})},
     .run = runImportCt},
    {.info = {.name = "check",
              .help = help::kCheck,
              .maxFiles = 1,
              .options = {oneOf("--format", kCheckFormats, &Arguments::format), flag("--exact", &Arguments::exact),
                          recordNumber("--record", &Arguments::record), text("--name", &Arguments::name),
                          processId("--pid", &Arguments::pid), text("--process", &Arguments::process),
                          text("--image", &Arguments::image), pointerWidth("--pointer", &Arguments::pointerWidth)}},
     .run = runCheck},
    {.info = {.name = "sign",
              .help = help::kSign,
              .maxFiles = 1,
              .options = {recordNumber("--record", &Arguments::record), text("--name", &Arguments::name),
                          processId("--pid", &Arguments::pid), text("--process", &Arguments::process),
                          flag("--write", &Arguments::write)}},
     .run = runSign},
};

// Whether standard output carries text to read rather than data: the lists,
// reports and help do, the exports but their text form, and the files that
// -o - writes do not.
bool outputIsText(const Command &command, const Arguments &a)
{
    // Comes first, because help is text even when the same line asks for JSON or for -o -.
    if (a.help)
        return true;
    // Export defaults to JSON and check to text. An absent format compares unequal to both values,
    // so "export" alone gives false here and "check" alone gives true below.
    if (command.run == runExport)
        return a.format == Format::Text;
    if (command.run == runCheck)
        return a.format != Format::Json;
    // Without -o the default is a file name, not standard output, so only messages go to out and
    // the answer is true.
    if (command.run == runImport || command.run == runMerge || command.run == runImportCt)
        return a.output.value_or(kDataFileName) != kStandardStream;
    return true;
}

// Does not return null: an unknown name throws. The pointer leads into kCommands and stays valid
// while the program runs.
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
    // An empty stream takes the place of standard input, so a command that reads "-" through this
    // overload finds no data.
    std::istringstream nothing;
    return runTool(args, nothing, out, err, fs);
}

int runTool(std::span<const std::string> args, std::istream &in, std::ostream &out, std::ostream &err,
            FileSystem &fs, const TextChosen &chosen)
{
    const Command *command = nullptr;
    // Grows by the command's name once that is known, so later messages start like "zrvtool:
    // merge: ".
    std::string prefix = "zrvtool: ";
    int status = ExitOk;
    Arguments parsed;
    bool told = false;
    // Calls chosen at most once, with the first answer; later calls do nothing. It has to come
    // before any write to out or err, so that the caller can prepare for the text or data. utf8 is
    // read at the moment of the call, so after a refusal in parse it holds what was seen so far.
    const auto tell = [&](bool outputText) {
        if (!told && chosen)
            chosen(TextChoice{outputText, parsed.utf8});
        told = true;
    };
    try {
        if (args.empty())
            throw UsageError("no command given");
        const std::string &first = args.front();
        if (first == "--help" || first == "-h" || first == "help") {
            tell(true);
            // "help check" prints the help of check, while "--help check" prints the general help.
            // An unknown name throws before anything is written, and as command is still null, the
            // hint then points to the general help.
            out << (first == "help" && args.size() > 1 ? commandNamed(args[1])->info.help : help::kTool);
        } else if (first == "--version") {
            tell(true);
            out << "zrvtool " << ZRV_VERSION << '\n';
        } else {
            command = commandNamed(first);
            prefix += std::string(command->info.name) + ": ";
            parse(command->info, args.subspan(1), parsed);
            parsed.standardInput = &in;
            // Waits for parse, because the answer depends on the options, and precedes the
            // command, which may write at once.
            tell(outputIsText(*command, parsed));
            if (parsed.help)
                out << command->info.help;
            else
                command->run(parsed, out, err, fs);
        }
    } catch (const UsageError &e) {
        tell(true);
        err << prefix << shown(e.what(), kMessageBytes) << "\nRun 'zrvtool " << (command ? std::string(command->info.name) + " " : std::string())
            << "--help' for how to use it.\n";
        // Returns without the flush and test below: the commands raise usage errors before they
        // write any output.
        return ExitBadUsage;
    } catch (const InputError &e) {
        tell(true);
        err << prefix << shown(e.what(), kMessageBytes) << '\n';
        status = ExitBadInput;
    } catch (const FileError &e) {
        tell(true);
        // oneLine folds the text of a FileError, so that it is printed as a single line like the
        // other messages.
        err << prefix << shown(oneLine(e.what()), kMessageBytes) << '\n';
        status = ExitBadInput;
    } catch (const std::bad_alloc &) {
        tell(true);
        err << prefix << "not enough memory\n";
        status = ExitBadInput;
    }
    // Has an effect only if nothing was told before; each branch above already tells, so this
    // guards the error message below.
    tell(true);
    // Buffered output may fail only when it is flushed, for instance on a full disk. The test
    // after it also catches earlier failed writes, among them those of StandardOutputFile, and
    // turns an otherwise successful run into ExitBadInput.
    out.flush();
    if (!out) {
        err << prefix << "standard output could not be written\n";
        status = ExitBadInput;
    }
    return status;
}

} // namespace zrv::tool
