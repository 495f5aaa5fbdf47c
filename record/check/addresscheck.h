// What a check of a record's address lines in a running game finds, line by
// line, and those findings in words: the one place where a line that was not
// read becomes a sentence, so that the tool and the window say the same.
// The reading itself is CheckedGame's (checkedgame.h).
#pragma once

#include "addressline.h"
#include "processmemory.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

// Chains longer than this are not followed.
inline constexpr std::size_t kMaxChainSteps = 32;
// A module's image larger than this is not scanned for a signature's pattern.
inline constexpr std::uint64_t kMaxScannedImage = std::uint64_t(1) << 30;
// How many matches of an ambiguous pattern the words list.
inline constexpr std::size_t kListedMatches = 3;

struct CheckOptions {
    std::optional<unsigned> pointerSize; // 4 or 8 instead of the game's own
    // For the whole check: the lines not begun by then are not checked.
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
        ModuleUnanswered, // looking module up in the game did not end within waited
        PatternNotFound,  // a signature's pattern is nowhere in module's image
        PatternAmbiguous, // it is at matches, and more places when more is set
        SignatureOutside, // its one match, at match, leads outside every mapping of the process
        BadSignature,     // module's signature cannot be read: fault
        ImageTooLarge,    // module's image is size bytes, more than kMaxScannedImage
        ImageUnread,      // module's image could not be read at at
        SignatureOutsideFile, // its one match, at match, leads before the file's image or past its end
        OtherModule,        // the line is of module, not of the image checked
        NeedsRunningGame,   // a fixed address: where it is, only the running game tells
    };
    Kind kind;
    std::uint64_t at = 0;                     // StepUnread, ValueUnread
    ReadOutcome outcome = ReadOutcome::Read;  // StepUnread, ValueUnread
    std::size_t step = 0;                     // StepUnread: which; ChainTooLong: how many
    std::string module = {};                  // ModuleNotLoaded, OffsetTooLarge, ModuleUnanswered, UTF-8
    std::uint32_t pid = 0;                    // ModuleNotLoaded
    std::chrono::seconds timeLimit{};         // TimeLimit
    std::chrono::milliseconds waited{};       // outcome NoAnswer, ModuleUnanswered: how long it was given
    std::string offset = {};                  // OffsetTooLarge
    std::vector<std::uint64_t> matches = {};  // PatternAmbiguous, offsets in the module
    bool more = false;                        // PatternAmbiguous
    std::uint64_t match = 0;                  // SignatureOutside, an offset in the module
    SignatureFault fault = SignatureFault::Unclosed; // BadSignature
    std::uint64_t size = 0;                   // ImageTooLarge

    friend bool operator==(const CheckError &, const CheckError &) = default;
};

// The error in words (unescaped).
std::string describe(const CheckError &error);

// Where a signature line's pattern matched and where it led, as offsets in
// its module, as far as the check came.
struct SignatureTrace {
    std::string module;
    std::optional<std::uint64_t> patternAt; // when it matched once
    std::optional<std::uint64_t> leadsTo;   // when that is in the process's memory
    friend bool operator==(const SignatureTrace &, const SignatureTrace &) = default;
};

struct LineCheck {
    std::size_t line;                              // of the addresses, from 1
    std::string text;                              // the line, UTF-8
    std::optional<std::uint64_t> address;          // where the value is, when it was read
    std::optional<std::array<unsigned char, 4>> bytes;
    std::optional<CheckError> error;               // why not, when not
    std::optional<SignatureTrace> signature = {};  // of a signature line
    friend bool operator==(const LineCheck &, const LineCheck &) = default;
};

struct CheckReport {
    std::vector<LineCheck> lines; // the lines that start with an address
    std::size_t leftOut = 0;      // the other lines
    bool refused = false;         // some read was refused by the system
    std::string refusal;          // then why, and what the user can do
    bool gone = false;            // the process has ended
};

// One checked line in words, its text and its error escaped as the listing
// escapes them, without a line break:
//   line 1: "game"+4010 credits: 0x55812736e010 = 100 (bytes 64000000, float 1.4e-43)
// and for a signature line, before its value,
//   pattern at "game.exe"+1A2040, leads to "game.exe"+2AF108;
std::string lineText(const LineCheck &line);

// Where a signature line's pattern was found and where the line leads, both
// offsets into module, for the check of a game and of a file alike (unescaped):
//   pattern at "game.exe"+1A2040, leads to "game.exe"+2AF108
std::string signatureWhere(std::string_view module, std::uint64_t match, std::uint64_t offset);

// The parts of a read value as the words give them.
std::string addressText(std::uint64_t address);                      // 0x55812736e010
std::string bytesText(const std::array<unsigned char, 4> &bytes);     // 64000000
std::int32_t int32Of(const std::array<unsigned char, 4> &bytes);      // little-endian
// The float the bytes make, as its shortest text, when it is finite.
std::optional<std::string> floatText(const std::array<unsigned char, 4> &bytes);

} // namespace zrv
