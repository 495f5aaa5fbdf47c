#include "check.h"

#include "escaping.h"

#include "addressline.h"
#include "processmemory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <variant>

namespace zrv::tool {

namespace {

// Addresses in results and in messages alike.
std::string hex(std::uint64_t value)
{
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return "0x" + std::string(digits, end);
}

std::string durationText(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

std::string whyNot(ReadOutcome outcome, std::chrono::milliseconds waited)
{
    switch (outcome) {
    case ReadOutcome::Read:
        break;
    case ReadOutcome::NotMapped:
        return "not mapped";
    case ReadOutcome::Refused:
        return "reading refused";
    case ReadOutcome::Gone:
        return "the process has ended";
    case ReadOutcome::NoAnswer:
        return "did not answer within " + durationText(waited);
    }
    return "read";
}

// Where a line's address starts the chain, or why it cannot be told here.
struct Start {
    std::optional<std::uint64_t> address;
    std::optional<unsigned> pointerSize; // of its module, when it says
    std::optional<CheckError> error;
};

// The modules a check has looked up, by the name its lines give: each is
// looked up once, as a lookup may read the module's header in the process.
using ModuleCache = std::map<std::string, std::optional<LoadedModule>, std::less<>>;

Start startOf(const AddressBase &base, const ProcessMemory &memory, std::uint32_t pid, ModuleCache &modules)
{
    if (const auto *absolute = std::get_if<AbsoluteBase>(&base))
        return {absolute->address, std::nullopt, std::nullopt};
    if (const auto *inModule = std::get_if<ModuleBase>(&base)) {
        auto known = modules.find(inModule->module);
        if (known == modules.end())
            known = modules.emplace(inModule->module, memory.module(inModule->module)).first;
        const std::optional<LoadedModule> &module = known->second;
        if (!module) {
            CheckError error{CheckError::Kind::ModuleNotLoaded};
            error.module = inModule->module;
            error.pid = pid;
            return {std::nullopt, std::nullopt, error};
        }
        return {module->base + inModule->offset, module->pointerSize, std::nullopt};
    }
    if (const auto *tooLarge = std::get_if<OffsetTooLarge>(&base)) {
        CheckError error{CheckError::Kind::OffsetTooLarge};
        error.module = tooLarge->module;
        error.offset = tooLarge->offset;
        return {std::nullopt, std::nullopt, error};
    }
    return {std::nullopt, std::nullopt, CheckError{CheckError::Kind::NotResolvable}};
}

// The float the four bytes make, as its shortest text, when it is finite.
std::optional<std::string> floatText(const std::array<unsigned char, 4> &bytes)
{
    float value = 0;
    std::memcpy(&value, bytes.data(), 4);
    if (!std::isfinite(value))
        return std::nullopt;
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::int32_t int32Of(const std::array<unsigned char, 4> &bytes)
{
    return std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
                        | std::uint32_t(bytes[3]) << 24);
}

std::string bytesText(const std::array<unsigned char, 4> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes)
        text += {digits[b >> 4], digits[b & 15]};
    return text;
}

} // namespace

std::string describe(const CheckError &error)
{
    switch (error.kind) {
    case CheckError::Kind::TimeLimit:
        return "not checked: the check took longer than its " + std::to_string(error.timeLimit.count()) + " seconds";
    case CheckError::Kind::ChainTooLong:
        return "a chain of " + std::to_string(error.step) + " steps, more than the " + std::to_string(kMaxChainSteps)
               + " that are followed";
    case CheckError::Kind::NotResolvable:
        return "a symbolic address, which only the memory editor that defined it can resolve";
    case CheckError::Kind::ModuleNotLoaded:
        return "module \"" + error.module + "\" is not loaded in process " + std::to_string(error.pid);
    case CheckError::Kind::StepUnread:
        return "step " + std::to_string(error.step) + " reads " + hex(error.at) + " (" + whyNot(error.outcome, error.waited) + ")";
    case CheckError::Kind::ValueUnread:
        return "the value at " + hex(error.at) + " (" + whyNot(error.outcome, error.waited) + ")";
    case CheckError::Kind::NotAnAddressLine:
        return "not an address line: an arrow is followed by something other than an offset of at most 16 hex digits";
    case CheckError::Kind::OffsetTooLarge:
        return "the offset " + error.offset + " into module \"" + error.module + "\" is too large for an address of 64 bits";
    }
    return {};
}

CheckReport checkAddresses(std::string_view addresses, DeadlineMemory &memory, std::uint32_t pid, const CheckOptions &options)
{
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    CheckReport report;
    ModuleCache modules;
    std::size_t number = 0;
    for (const std::string &text : addresses.empty() ? std::vector<std::string>() : splitLines(addresses)) {
        ++number;
        const auto entry = parseAddressLine(text);
        if (!entry && startsWithAddress(text)) {
            report.lines.push_back(LineCheck{number, text, std::nullopt, std::nullopt, CheckError{CheckError::Kind::NotAnAddressLine}});
            continue;
        }
        if (!entry) {
            ++report.leftOut;
            continue;
        }
        LineCheck &check = report.lines.emplace_back(LineCheck{number, entry->text, std::nullopt, std::nullopt, {}});
        if (std::chrono::steady_clock::now() >= deadline) {
            check.error = CheckError{CheckError::Kind::TimeLimit};
            check.error->timeLimit = std::chrono::duration_cast<std::chrono::seconds>(options.timeLimit);
            continue;
        }
        if (entry->steps.size() > kMaxChainSteps) {
            check.error = CheckError{CheckError::Kind::ChainTooLong};
            check.error->step = entry->steps.size();
            continue;
        }
        const Start start = startOf(entry->base, memory, pid, modules);
        if (!start.address) {
            check.error = start.error;
            continue;
        }
        // The width is how many bytes a pointer read takes; the base stays
        // an address of the process, and sums wrap at 2^32 only in a 32-bit
        // process read with 4-byte pointers (wider ones asked for are shown
        // whole, so that the chain shows they do not fit).
        const unsigned width = options.pointerSize.value_or(start.pointerSize.value_or(memory.pointerSize()));
        const std::uint64_t mask = memory.pointerSize() == 4 && width == 4 ? 0xFFFFFFFFu : ~std::uint64_t(0);
        std::uint64_t at = *start.address & mask;
        auto failed = [&](CheckError::Kind kind, ReadOutcome outcome, std::size_t step) {
            report.refused = report.refused || outcome == ReadOutcome::Refused;
            check.error = CheckError{kind, at, outcome, step};
            if (outcome == ReadOutcome::NoAnswer)
                check.error->waited = memory.limit();
        };
        bool broken = false;
        for (std::size_t step = 0; step < entry->steps.size(); ++step) {
            std::array<std::byte, 8> pointer{};
            const ReadOutcome outcome = memory.read(at, std::span(pointer).first(width));
            if (outcome != ReadOutcome::Read) {
                failed(CheckError::Kind::StepUnread, outcome, step + 1);
                broken = true;
                break;
            }
            std::uint64_t value = 0;
            for (unsigned i = 0; i < width; ++i)
                value |= std::uint64_t(pointer[i]) << (8 * i);
            at = (value + entry->steps[step].addend) & mask;
        }
        if (broken)
            continue;
        std::array<std::byte, 4> value{};
        const ReadOutcome outcome = memory.read(at, value);
        if (outcome != ReadOutcome::Read) {
            failed(CheckError::Kind::ValueUnread, outcome, 0);
            continue;
        }
        check.address = at;
        check.bytes.emplace();
        std::transform(value.begin(), value.end(), check.bytes->begin(), [](std::byte b) { return static_cast<unsigned char>(b); });
    }
    if (report.refused)
        report.refusal = memory.refusal();
    return report;
}

void writeCheckText(const CheckReport &report, std::ostream &out)
{
    for (const LineCheck &c : report.lines) {
        out << "line " << c.line << ": ";
        if (c.bytes) {
            const auto f = floatText(*c.bytes);
            out << escapedText(c.text, true) << ": " << hex(*c.address) << " = " << int32Of(*c.bytes) << " (bytes "
                << bytesText(*c.bytes) << ", " << (f ? "float " + *f : std::string("not a finite float")) << ")\n";
        } else {
            // A module's name in the words is the line's own text.
            out << escapedText(c.text, true) << ": " << escapedText(describe(*c.error), true) << '\n';
        }
    }
}

void writeCheckJson(const CheckReport &report, std::ostream &out)
{
    using nlohmann::json;
    // The C1 controls and DEL go as \u escapes, as the text form escapes
    // them; the dump leaves them as they are.
    auto dumped = [](const json &value) {
        const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        std::string escaped;
        escaped.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
            if (c == 0x7F) {
                escaped += "\\u007f";
            } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
                static const char digits[] = "0123456789abcdef";
                escaped += "\\u00";
                escaped += {digits[next >> 4], digits[next & 15]};
                ++i;
            } else {
                escaped += char(c);
            }
        }
        return escaped;
    };
    if (report.lines.empty()) {
        out << "[]\n";
        return;
    }
    out << "[\n";
    for (std::size_t i = 0; i < report.lines.size(); ++i) {
        const LineCheck &c = report.lines[i];
        json address, bytes, int32, number, error;
        if (c.bytes) {
            address = hex(*c.address);
            bytes = bytesText(*c.bytes);
            int32 = int32Of(*c.bytes);
            // The float's shortest text read as a double, so that JSON shows
            // 1.4e-43 and not the double nearest to the float.
            if (const auto f = floatText(*c.bytes))
                number = std::strtod(f->c_str(), nullptr);
        } else {
            error = describe(*c.error);
        }
        out << "  {\"line\": " << c.line << ", \"text\": " << dumped(c.text) << ", \"address\": " << dumped(address)
            << ", \"bytes\": " << dumped(bytes) << ", \"int32\": " << dumped(int32) << ", \"float\": " << dumped(number)
            << ", \"error\": " << dumped(error) << '}' << (i + 1 < report.lines.size() ? ",\n" : "\n");
    }
    out << "]\n";
}

std::string checkSummary(const CheckReport &report)
{
    const auto read = std::size_t(std::count_if(report.lines.begin(), report.lines.end(), [](const LineCheck &c) { return c.bytes.has_value(); }));
    std::string summary = std::to_string(read) + " of " + std::to_string(report.lines.size())
                          + (report.lines.size() == 1 ? " address line read" : " address lines read");
    if (report.leftOut > 0)
        summary += "; " + std::to_string(report.leftOut) + (report.leftOut == 1 ? " line" : " lines") + " without an address left out";
    if (report.refused)
        summary += "; " + report.refusal;
    return summary;
}

} // namespace zrv::tool
