/*
 * Puts the outcome of address checks into words. lineText builds the whole report for one line
 * from the value's bytes or from describe, which words an error with the help of the small
 * formatters. Addresses in the process appear in lower-case hex after 0x, offsets in a module in
 * upper case as address lines write them. Only lineText escapes its text, so describe and
 * signatureWhere return module names as they were given.
 */
#include "addresscheck.h"

#include "escaping.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zrv {

namespace {

// Whole seconds are given in seconds, anything else in milliseconds: 2000 becomes "2 s", 1500
// stays "1500 ms".
std::string durationText(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

// The waited time matters only for NoAnswer; the other outcomes ignore it.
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

// Offsets in a module are written as a line writes them, in upper case.
std::string upperHex(std::uint64_t value)
{
    // 64 bits take at most 16 hex digits, so to_chars cannot run out of room. It writes no
    // terminating zero, which is why the string is built from the end pointer.
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    std::string hex(digits, end);
    for (char &c : hex)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

} // namespace

std::string addressText(std::uint64_t address)
{
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
    return "0x" + std::string(digits, end);
}

// Nothing for an infinity or a NaN, so the caller has to word that case itself.
std::optional<std::string> floatText(const std::array<unsigned char, 4> &bytes)
{
    float value = 0;
    // Copying the bytes avoids reading them through a float pointer, which the aliasing rules
    // forbid. The bytes are taken in the host's own order.
    std::memcpy(&value, bytes.data(), 4);
    if (!std::isfinite(value))
        return std::nullopt;
    char text[32];
    // Without a precision, to_chars gives the shortest digits that read back as the same float, so
    // 00 00 C8 42 on a little-endian host becomes "100".
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::int32_t int32Of(const std::array<unsigned char, 4> &bytes)
{
    // Least significant byte first, whatever the host's order. Each byte is widened to unsigned
    // before its shift, because a byte of 0x80 or more shifted by 24 as an int would not fit; FF
    // FF FF FF comes out as -1.
    return std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
                        | std::uint32_t(bytes[3]) << 24);
}

// Two digits a byte in memory order, not in the order of the number: the integer 100 reads
// "64000000".
std::string bytesText(const std::array<unsigned char, 4> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes)
        text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// The kind decides which of the error's other fields are read, so whoever makes an error has to
// fill in those its case uses here.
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
        return "step " + std::to_string(error.step) + " reads " + addressText(error.at) + " ("
               + whyNot(error.outcome, error.waited) + ")";
    case CheckError::Kind::ValueUnread:
        return "the value at " + addressText(error.at) + " (" + whyNot(error.outcome, error.waited) + ")";
    case CheckError::Kind::NotAnAddressLine:
        return "not an address line: an arrow is followed by something other than an offset of at most 16 hex digits";
    case CheckError::Kind::OffsetTooLarge:
        return "the offset " + error.offset + " into module \"" + error.module + "\" is too large for an address of 64 bits";
    case CheckError::Kind::ModuleUnanswered:
        return "module \"" + error.module + "\" was looked up in the game, which did not answer within "
               + durationText(error.waited);
    case CheckError::Kind::PatternNotFound:
        return "the pattern is not in \"" + error.module + "\"";
    // With more set, the count is that of the listed matches and only a lower bound: 1A20 and 2B40
    // read "more than 2 times (+1A20, +2B40, ...)", and without it "2 times (+1A20, +2B40)".
    case CheckError::Kind::PatternAmbiguous: {
        std::string listed;
        for (const std::uint64_t match : error.matches)
            listed += (listed.empty() ? "+" : ", +") + upperHex(match);
        const std::size_t times = error.matches.size();
        return "the pattern is in \"" + error.module + "\" " + (error.more ? "more than " : "") + std::to_string(times)
               + " times (" + listed + (error.more ? ", ..." : "") + "); a signature must match once";
    }
    case CheckError::Kind::SignatureOutside:
        return "the pattern at " + moduleOffsetText(error.module, error.match)
               + " leads outside every mapping of the process";
    case CheckError::Kind::BadSignature:
        return "the signature in \"" + error.module + "\" cannot be read: " + std::string(signatureFaultText(error.fault));
    // The limit is spelled out in the words, unlike the chain's, which comes from kMaxChainSteps,
    // so the text does not follow a change of the limit.
    case CheckError::Kind::ImageTooLarge:
        return "the image of \"" + error.module + "\" is " + std::to_string(error.size)
               + " bytes, more than the 1 GiB a scan reads";
    case CheckError::Kind::ImageUnread:
        return "the image of \"" + error.module + "\" at " + addressText(error.at) + " ("
               + whyNot(error.outcome, error.waited) + ")";
    case CheckError::Kind::SignatureOutsideFile:
        return "the pattern at " + moduleOffsetText(error.module, error.match) + " leads outside \"" + error.module + '"';
    case CheckError::Kind::OtherModule:
        return "the line names \"" + error.module + "\", not this file";
    case CheckError::Kind::NeedsRunningGame:
        return "a fixed address, which needs the running game";
    }
    // Reached only by a kind that no case names, as each case returns.
    return {};
}

std::string signatureWhere(std::string_view module, std::uint64_t match, std::uint64_t offset)
{
    return "pattern at " + moduleOffsetText(module, match) + ", leads to " + moduleOffsetText(module, offset);
}

std::string lineText(const LineCheck &line)
{
    std::string text = "line " + std::to_string(line.line) + ": " + escapedText(line.text, true) + ": ";
    // Stands before the value or the error, so a line whose signature was resolved shows where it
    // led even when a later step of its chain failed. Both offsets must be there.
    if (line.signature && line.signature->patternAt && line.signature->leadsTo) {
        text += escapedText(signatureWhere(line.signature->module, *line.signature->patternAt, *line.signature->leadsTo),
                            true)
                + "; ";
    }
    // Bytes win over an error when both are set, and they need the address set too, since it is
    // read without a test. Bytes 00 00 C8 42 at 0xb08814 read "0xb08814 = 1120403456 (bytes
    // 0000c842, float 100)". With neither bytes nor an error, the text ends after its separator.
    if (line.bytes) {
        const auto f = floatText(*line.bytes);
        text += addressText(*line.address) + " = " + std::to_string(int32Of(*line.bytes)) + " (bytes "
                + bytesText(*line.bytes) + ", " + (f ? "float " + *f : std::string("not a finite float")) + ")";
    } else if (line.error) {
        // A module's name in the words is the line's own text.
        text += escapedText(describe(*line.error), true);
    }
    return text;
}

} // namespace zrv
