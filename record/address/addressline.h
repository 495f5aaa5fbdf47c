// Address lines: the lines of a record's addresses that start with an address,
// in the notation the notebook shares with cheat tables,
//   ADDRESS [-> OFFSET]... DESCRIPTION
// with the pointer chain in the order it is followed, base first, for example
//   "game.exe"+01D6B3C8 -> 368 -> 130 health
// A line is read once into an AddressLine, and everything that checks,
// exports or imports addresses goes by that value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pattern.h"

namespace zrv {

// A chain that starts at an offset into a loaded module: "game.exe"+1F0.
struct ModuleBase {
    std::string module;
    std::uint64_t offset;
    friend bool operator==(const ModuleBase &, const ModuleBase &) = default;
};

// A chain that starts where a pattern of code bytes is found in a module,
//   "game.exe"[6B 05 ?? ?? ?? ?? 07]@2+1
// the pattern matching once in the module's image. With displacementAt, the
// four bytes that far into the match are a signed little-endian displacement
// from the end of those four bytes (an x86-64 RIP-relative operand), and the
// place is where it leads; the addend then moves the place on.
struct SignatureBase {
    std::string module;
    BytePattern pattern;
    std::optional<std::uint64_t> displacementAt;
    std::int64_t addend = 0;
    friend bool operator==(const SignatureBase &, const SignatureBase &) = default;
};

// What is wrong with a line that starts as a signature does, "game.exe"[,
// and is none: it must not be read as any other kind of address.
enum class SignatureFault {
    Unclosed,            // no ] after the bytes
    NotAByte,            // something in the brackets other than hex pairs, ?? and blanks
    OddDigits,           // a run of hex digits that does not part into bytes
    TooFewFixedBytes,    // fewer than kMinFixedBytes bytes that are not ??
    DisplacementOutside, // @N whose four bytes do not lie in the pattern
    BadNumber,           // @ or + or - without hex that fits, or text running on after it
};

struct BadSignature {
    std::string module;
    SignatureFault fault;
    friend bool operator==(const BadSignature &, const BadSignature &) = default;
};

// The fault in words, for a message.
std::string_view signatureFaultText(SignatureFault fault);

// A chain that starts at a fixed address: 00B08814, 0x1F0.
struct AbsoluteBase {
    std::uint64_t address;
    friend bool operator==(const AbsoluteBase &, const AbsoluteBase &) = default;
};

// A symbol, an expression with [ ], a module plus a symbol, or anything in
// braces: only the memory editor that defined it can resolve it.
struct SymbolicBase {
    friend bool operator==(const SymbolicBase &, const SymbolicBase &) = default;
};

// A module and an offset of hex digits that do not fit in 64 bits:
// "game.exe"+10000000000000000 is no address of any process.
struct OffsetTooLarge {
    std::string module;
    std::string offset; // its hex digits as written
    friend bool operator==(const OffsetTooLarge &, const OffsetTooLarge &) = default;
};

using AddressBase = std::variant<ModuleBase, AbsoluteBase, SymbolicBase, OffsetTooLarge, SignatureBase, BadSignature>;

// One step of a chain: the pointer read is followed by adding the offset.
struct ChainStep {
    std::uint64_t addend; // the offset as the two's complement it adds, -8 as 2^64 - 8
    std::string written;  // as a table writes it: a sign when negative, hex without 0x

    friend bool operator==(const ChainStep &, const ChainStep &) = default;
};

struct AddressLine {
    AddressBase base;
    // The base as a table writes it: "game.exe"+1F0 (the module always in
    // quotes), 00B08814 (without 0x), [base]+10, or what the braces held.
    std::string written;
    std::vector<ChainStep> steps;
    std::string description; // after the one blank that parts it from the chain
    std::string text;        // the whole line

    friend bool operator==(const AddressLine &, const AddressLine &) = default;
};

// The address line that line is, when it starts with an address: hex of five
// digits or more with at least one decimal digit, 0x and hex, a module and an
// offset ("game.exe"+1F0 or game.exe+1F0), a module and a signature
// ("game.exe"[8B 05 ?? ?? ?? ??]@2, which may be blanks apart), an expression
// with [ ] and + or -, or anything in braces {...}. The chain runs while an arrow follows; each
// arrow is followed by an offset (hex, maybe negative, maybe led by 0x) that
// fits in 64 bits, or the line is none. Whatever comes after the chain is the
// description.
std::optional<AddressLine> parseAddressLine(std::string_view line);

// Whether line starts with an address, as an address line does, whatever
// follows it: a line that does and is still no address line has a chain that
// cannot be followed.
bool startsWithAddress(std::string_view line);

// The address line that gives back address (as a table writes it), offsets
// and description when it is read; nothing when no line can carry them (a
// line break, a description that would read as part of the chain, an offset
// that is not hex, a brace in a symbol).
std::optional<AddressLine> composeAddressLine(std::string_view address, std::span<const std::string> offsets,
                                              std::string_view description);

// A signature's base as a line writes it: the module in quotes, the bytes in
// upper-case pairs one blank apart with ?? for any byte, then @N and +HEX or
// -HEX in upper-case hex, each only when it is there.
std::string signatureText(const SignatureBase &signature);

// A place in a module as a line writes it: "game.exe"+1A2040, the module in
// quotes and the offset in upper-case hex.
std::string moduleOffsetText(std::string_view module, std::uint64_t offset);

// 1 to maxDigits hex digits and nothing else.
bool isHex(std::string_view text, std::size_t maxDigits = 16);
// The value of 1 to 16 hex digits, maybe led by 0x.
std::optional<std::uint64_t> hexValue(std::string_view text);
// A term without the 0x of its hex, keeping its sign: 0x0040B2F0 and -0x8
// are hex as much as 0040B2F0 and -8 are; anything else as it is.
std::string without0x(std::string_view term);

// The module the first of a record's address lines (lines between CR LF) that
// starts in a module names: the game's executable, which holds the others'
// modules. Nothing when no line starts in a module.
std::optional<std::string> firstModule(std::string_view addresses);

// The parts of text between separators; an empty text is one empty part.
std::vector<std::string> splitLines(std::string_view text, std::string_view separator = "\r\n");

// A record's address lines (between CR LF): none when the Addresses are empty.
std::vector<std::string> addressLines(std::string_view addresses);
// The lines between CR LF, as the Addresses hold them.
std::string joinLines(const std::vector<std::string> &lines);

} // namespace zrv
