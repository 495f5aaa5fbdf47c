#include "pattern.h"

#include <algorithm>
#include <cstring>

namespace zrv {

namespace {

// The fixed byte the scan looks for with memchr: one that is rare in code
// and data keeps the candidates few, and padding and zeros are everywhere.
std::size_t anchorOf(const BytePattern &pattern)
{
    std::size_t first = pattern.size();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (!pattern.fixed[i])
            continue;
        const std::uint8_t b = pattern.bytes[i];
        if (b != 0x00 && b != 0xFF && b != 0xCC && b != 0x90)
            return i;
        first = std::min(first, i);
    }
    return first;
}

} // namespace

std::size_t BytePattern::fixedCount() const
{
    return static_cast<std::size_t>(std::count(fixed.begin(), fixed.end(), true));
}

bool matchesAt(const std::uint8_t *data, const BytePattern &pattern)
{
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern.fixed[i] && data[i] != pattern.bytes[i])
            return false;
    return true;
}

std::vector<std::uint64_t> findPattern(std::span<const ImagePart> parts, const BytePattern &pattern, std::size_t limit)
{
    std::vector<std::uint64_t> found;
    const std::size_t anchor = anchorOf(pattern);
    if (anchor == pattern.size() || pattern.fixed.size() != pattern.size() || limit == 0)
        return found;
    const std::size_t length = pattern.size();
    const std::uint8_t wanted = pattern.bytes[anchor];
    for (const ImagePart &part : parts) {
        if (part.bytes.size() < length)
            continue;
        const std::uint8_t *data = part.bytes.data();
        // The anchor of the last start that still fits in the part.
        const std::uint8_t *end = data + (part.bytes.size() - length) + anchor + 1;
        const std::uint8_t *at = data + anchor;
        while (at < end) {
            const void *hit = std::memchr(at, wanted, static_cast<std::size_t>(end - at));
            if (!hit)
                break;
            const std::uint8_t *start = static_cast<const std::uint8_t *>(hit) - anchor;
            if (matchesAt(start, pattern)) {
                found.push_back(part.offset + static_cast<std::uint64_t>(start - data));
                if (found.size() == limit)
                    return found;
            }
            at = static_cast<const std::uint8_t *>(hit) + 1;
        }
    }
    return found;
}

} // namespace zrv
