// Signing a record's addresses: each line that starts at a module and an
// offset, and reads now in the running game, given a signature line that
// leads to the same address from the code that refers to it, so that the
// line still finds its value after the game is updated. zrvtool sign signs
// a record's lines, the Check in game window the one line the user chose.
#pragma once

#include "checkedgame.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

// The longest line signed: as wide as the addresses field.
inline constexpr std::size_t kMaxSignedLine = 100;

struct NotSigned {
    std::size_t line; // of the addresses, from 1
    std::string text;
    std::string reason;
};

struct Signing {
    std::vector<std::string> lines;   // the addresses, each signed line replaced
    std::vector<std::size_t> signedLines; // which of them, from 1
    std::vector<NotSigned> notSigned; // the module lines left as they are, with why
};

// Whether this build can make signatures (the maker is not in every build).
bool canSign();

// The addresses (UTF-8, lines between CR LF) with their module lines signed
// in game.
Signing signAddresses(CheckedGame &game, std::string_view addresses);

// The addresses with their line number line (from 1) signed in game, the
// others as they are. A line that is not a module line is not signed, and
// says so.
Signing signAddressLine(CheckedGame &game, std::string_view addresses, std::size_t line);

// How many characters text is, as the field counts them.
std::size_t characters(std::string_view utf8);

} // namespace zrv
