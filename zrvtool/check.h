// The check command: whether the addresses a record notes still lead to
// memory in the running game. Each address line (addressline.h) is resolved and followed through its
// pointer chain in the game's memory, which is only ever read, and the four
// bytes at its end are shown, or where the chain broke.
#pragma once

#include "deadlinememory.h"
#include "processmemory.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::tool {

// Chains longer than this are not followed.
inline constexpr std::size_t kMaxChainSteps = 32;

struct CheckOptions {
    std::optional<unsigned> pointerSize; // 4 or 8 instead of the game's own
    std::chrono::steady_clock::duration timeLimit = std::chrono::seconds(10);
};

// Why a line's value was not read, with what its words need.
struct CheckError {
    enum class Kind {
        TimeLimit,        // not checked: the check ran out of time before the line
        ChainTooLong,     // more steps than kMaxChainSteps
        NotResolvable,    // a symbolic base, which only its memory editor knows
        ModuleNotLoaded,  // module, in process pid
        StepUnread,       // step (from 1) could not read its pointer at at
        ValueUnread,      // the value at at could not be read
        NotAnAddressLine, // an address followed by an arrow that leads to no offset
        OffsetTooLarge,   // module's offset (its digits) does not fit in 64 bits
    };
    Kind kind;
    std::uint64_t at = 0;                     // StepUnread, ValueUnread
    ReadOutcome outcome = ReadOutcome::Read;  // StepUnread, ValueUnread
    std::size_t step = 0;                     // StepUnread: which; ChainTooLong: how many
    std::string module = {};                  // ModuleNotLoaded, OffsetTooLarge, UTF-8
    std::uint32_t pid = 0;                    // ModuleNotLoaded
    std::chrono::seconds timeLimit{};         // TimeLimit
    std::chrono::milliseconds waited{};       // outcome NoAnswer: how long the read was given
    std::string offset = {};                  // OffsetTooLarge

    friend bool operator==(const CheckError &, const CheckError &) = default;
};

// The error in words, as the text and JSON outputs give it (unescaped).
std::string describe(const CheckError &error);

struct LineCheck {
    std::size_t line;                              // of the addresses, from 1
    std::string text;                              // the line, UTF-8
    std::optional<std::uint64_t> address;          // where the value is, when it was read
    std::optional<std::array<unsigned char, 4>> bytes;
    std::optional<CheckError> error;               // why not, when not
};

struct CheckReport {
    std::vector<LineCheck> lines; // the lines that start with an address
    std::size_t leftOut = 0;      // the other lines
    bool refused = false;         // some read was refused by the system
    std::string refusal;          // then why, and what the user can do
};

// addresses: a record's addresses as UTF-8, lines between CR LF. Every read
// ends by memory's deadline.
CheckReport checkAddresses(std::string_view addresses, DeadlineMemory &memory, std::uint32_t pid,
                           const CheckOptions &options = {});

// One line per checked line, its text escaped as the listing escapes it.
void writeCheckText(const CheckReport &report, std::ostream &out);
// A JSON list of one object per checked line.
void writeCheckJson(const CheckReport &report, std::ostream &out);
// How many lines were read and how many left out, for standard error.
std::string checkSummary(const CheckReport &report);

} // namespace zrv::tool
