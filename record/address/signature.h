// Where a signature line leads in a module's image: its pattern found once,
// then the displacement and the addend it names applied. The check of a
// running game and of an executable file both go by this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "addressline.h"
#include "pattern.h"

namespace zrv {

struct SignatureFound {
    std::uint64_t match;  // the offset of the pattern's first byte
    std::uint64_t offset; // where the line leads, from the module's start
    friend bool operator==(const SignatureFound &, const SignatureFound &) = default;
};

struct SignatureNotFound {
    friend bool operator==(const SignatureNotFound &, const SignatureNotFound &) = default;
};

// More than one match: the first of them, and whether there are more.
struct SignatureAmbiguous {
    std::vector<std::uint64_t> matches;
    bool more = false;
    friend bool operator==(const SignatureAmbiguous &, const SignatureAmbiguous &) = default;
};

// One match, which leads before the module's start or past its end.
struct SignatureOutside {
    std::uint64_t match;
    friend bool operator==(const SignatureOutside &, const SignatureOutside &) = default;
};

using SignatureResolution = std::variant<SignatureFound, SignatureNotFound, SignatureAmbiguous, SignatureOutside>;

// Looks for signature's pattern in parts of a module imageSize bytes long;
// an ambiguous pattern lists at most listLimit matches.
SignatureResolution resolveSignature(std::span<const ImagePart> parts, std::uint64_t imageSize,
                                     const SignatureBase &signature, std::size_t listLimit = 3);

// How many matches to look for to resolve with that listLimit.
std::size_t matchesWanted(std::size_t listLimit);

// The same, with the pattern's matches in parts already found, in order, at
// most matchesWanted(listLimit) of them: for a scan that looks for them while
// it reads the image.
SignatureResolution resolveMatches(std::span<const ImagePart> parts, std::uint64_t imageSize,
                                   const SignatureBase &signature, std::vector<std::uint64_t> matches,
                                   std::size_t listLimit = 3);

} // namespace zrv
