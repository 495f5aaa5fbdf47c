// Checking a record's address lines against a module's file instead of the
// running game, as an offset dumper does after the game is updated: where a
// signature line leads in the file's image, and whether a module's offset
// lies in it. Nothing is read as a value and no chain is followed.
#pragma once

#include "addresscheck.h"
#include "executableimage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

// Where a line's base is in the image, as far as the file tells.
enum class ImagePlace {
    Data,   // among the bytes of the file as mapped
    Zeros,  // mapped, in the zeros past a part's bytes (uninitialised data)
    Outside // not in the image
};

struct ImageLineCheck {
    std::size_t line;  // of the addresses, from 1
    std::string text;  // the line, UTF-8
    std::string module = {};                     // the line's module, as it names it
    std::optional<std::uint64_t> patternAt = {}; // a signature line's match
    std::optional<std::uint64_t> leadsTo = {};   // where the signature leads
    std::optional<std::uint64_t> offset = {};    // a module and offset line's
    std::optional<ImagePlace> place = {};        // and where it lies
    bool chained = false;                        // a chain follows, which the file cannot
    std::optional<CheckError> error = {};

    // Whether the file told where the line's base is.
    bool resolved() const { return leadsTo.has_value() || place == ImagePlace::Data || place == ImagePlace::Zeros; }
};

struct ImageCheckReport {
    std::vector<ImageLineCheck> lines; // the lines that start with an address
    std::size_t leftOut = 0;           // the other lines
};

// Checks addresses (UTF-8, lines parted by CR LF) against image, the file
// named fileName (its base name, UTF-8). A line is of this file when its
// module is that name; PE names are compared without case, as Windows does.
ImageCheckReport checkImage(std::string_view addresses, const ExecutableImage &image, std::string_view fileName);

// One checked line in words, escaped as the listing escapes them, without a
// line break:
//   line 1: "game.exe"[8B 05 ?? ?? ?? ??]@2 hp: pattern at "game.exe"+1A2040, leads to "game.exe"+2AF108
std::string imageLineText(const ImageLineCheck &line);

// What the line says of its base, when it resolved (unescaped): the
// signature's signatureWhere, or where the offset lies.
std::string imagePlaceText(const ImageLineCheck &line);

} // namespace zrv
