/*
 * Turns a signature into one offset in a module by finding its pattern, then applying the
 * displacement and the addend. resolveSignature does the search and hands the matches to
 * resolveMatches, which a scan that gathers its own matches can call directly. Every failure comes
 * back as its own alternative of the result.
 */
#include "signature.h"

#include <algorithm>
#include <limits>

namespace zrv {

namespace {

// The part that holds the whole range, or null when the range runs past a part's end or starts in
// a gap. Comparing differences instead of offset + length keeps the test from wrapping near 2^64.
const ImagePart *partHolding(std::span<const ImagePart> parts, std::uint64_t offset, std::uint64_t length)
{
    for (const ImagePart &part : parts)
        if (offset >= part.offset && offset - part.offset <= part.bytes.size()
            && part.bytes.size() - (offset - part.offset) >= length)
            return &part;
    return nullptr;
}

} // namespace

std::size_t matchesWanted(std::size_t listLimit)
{
    // One more than is listed, to tell "more" from "exactly".
    return std::max<std::size_t>(listLimit, 1) + 1;
}

SignatureResolution resolveSignature(std::span<const ImagePart> parts, std::uint64_t imageSize,
                                     const SignatureBase &signature, std::size_t listLimit)
{
    return resolveMatches(parts, imageSize, signature, findPattern(parts, signature.pattern, matchesWanted(listLimit)),
                          listLimit);
}

SignatureResolution resolveMatches(std::span<const ImagePart> parts, std::uint64_t imageSize,
                                   const SignatureBase &signature, std::vector<std::uint64_t> matches,
                                   std::size_t listLimit)
{
    if (matches.empty())
        return SignatureNotFound{};
    if (matches.size() > 1) {
        // Taken before the list is cut, since the cut hides it: with a limit of 3, four matches
        // give three listed and more set, exactly three leave it unset.
        const bool more = matches.size() > listLimit;
        if (matches.size() > listLimit)
            matches.resize(listLimit);
        return SignatureAmbiguous{std::move(matches), more};
    }
    const std::uint64_t match = matches.front();
    // No module is near 2^63 bytes, so offsets in it are signed without loss
    // and only the addend can overflow.
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
    if (imageSize > kLargest || match >= imageSize)
        return SignatureOutside{match};
    auto place = static_cast<std::int64_t>(match);
    if (signature.displacementAt) {
        // Both terms are below imageSize here, so their sum cannot wrap.
        const ImagePart *part = *signature.displacementAt < imageSize
                                    ? partHolding(parts, match + *signature.displacementAt, 4)
                                    : nullptr;
        if (!part)
            return SignatureOutside{match};
        const std::uint64_t at = match + *signature.displacementAt;
        const std::uint8_t *b = part->bytes.data() + (at - part->offset);
        const auto raw = static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24));
        // Counted from the end of the four bytes: a match at 0x1000 with @2 and bytes 10 00 00 00
        // leads to 0x1002 + 4 + 0x10 = 0x1016.
        place = static_cast<std::int64_t>(at) + 4 + static_cast<std::int32_t>(raw);
    }
    if (__builtin_add_overflow(place, signature.addend, &place) || place < 0
        || static_cast<std::uint64_t>(place) >= imageSize)
        return SignatureOutside{match};
    return SignatureFound{match, static_cast<std::uint64_t>(place)};
}

} // namespace zrv
