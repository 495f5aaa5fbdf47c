#include "pattern.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrv {

namespace {

bool isCommon(std::uint8_t b)
{
    return b == 0x00 || b == 0xFF || b == 0xCC || b == 0x90;
}

// The fixed byte the scan looks for with memchr: one that is rare in code
// and data keeps the candidates few, and padding and zeros are everywhere.
std::size_t anchorOf(const BytePattern &pattern)
{
    std::size_t first = pattern.size();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (!pattern.fixed[i])
            continue;
        const std::uint8_t b = pattern.bytes[i];
        if (!isCommon(b))
            return i;
        first = std::min(first, i);
    }
    return first;
}

// A second fixed byte to test with the anchor, far from it and rare if one is.
std::size_t secondOf(const BytePattern &pattern, std::size_t anchor)
{
    std::size_t second = pattern.size();
    for (std::size_t i = pattern.size(); i-- > 0;) {
        if (i == anchor || !pattern.fixed[i])
            continue;
        if (!isCommon(pattern.bytes[i]))
            return i;
        if (second == pattern.size())
            second = i;
    }
    return second;
}

// Every start in [start, end) of data whose bytes match, each passed to take
// until it says stop. One byte alone is looked for with memchr, which stops
// at every byte like it, one in 256 in code; two bytes at once, sixteen
// starts a step, stop the scan at one start in 65,536.
template <typename Take>
void scan(const std::uint8_t *data, std::size_t start, std::size_t end, const BytePattern &pattern, std::size_t anchor,
          std::size_t second, Take take)
{
    std::size_t p = start;
#if defined(__SSE2__)
    if (second < pattern.size()) {
        const __m128i first = _mm_set1_epi8(static_cast<char>(pattern.bytes[anchor]));
        const __m128i other = _mm_set1_epi8(static_cast<char>(pattern.bytes[second]));
        auto candidates = [&](std::size_t at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + anchor));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + second));
            return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, other));
        };
        auto takeEach = [&](std::size_t at, unsigned bits) {
            for (; bits != 0; bits &= bits - 1) {
                const std::size_t match = at + static_cast<std::size_t>(__builtin_ctz(bits));
                if (matchesAt(data + match, pattern) && !take(match))
                    return false;
            }
            return true;
        };
        // Four steps at a time, told apart only when one of them has a
        // candidate: the test and the branch are the scan's cost.
        for (; end - p >= 64; p += 64) {
            const __m128i c0 = candidates(p);
            const __m128i c1 = candidates(p + 16);
            const __m128i c2 = candidates(p + 32);
            const __m128i c3 = candidates(p + 48);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3))) == 0)
                continue;
            const __m128i steps[] = {c0, c1, c2, c3};
            for (std::size_t i = 0; i < 4; ++i) {
                if (!takeEach(p + 16 * i, static_cast<unsigned>(_mm_movemask_epi8(steps[i]))))
                    return;
            }
        }
        for (; end - p >= 16; p += 16) {
            if (!takeEach(p, static_cast<unsigned>(_mm_movemask_epi8(candidates(p)))))
                return;
        }
    }
#endif
    const std::uint8_t wanted = pattern.bytes[anchor];
    while (p < end) {
        const void *hit = std::memchr(data + p + anchor, wanted, end - p);
        if (!hit)
            return;
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t *>(hit) - data) - anchor;
        if (matchesAt(data + at, pattern) && !take(at))
            return;
        p = at + 1;
    }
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
    const std::size_t second = secondOf(pattern, anchor);
    for (const ImagePart &part : parts) {
        if (part.bytes.size() < pattern.size())
            continue;
        // Starts past the last one that fits are never read.
        const std::size_t end = part.bytes.size() - pattern.size() + 1;
        scan(part.bytes.data(), 0, end, pattern, anchor, second, [&](std::size_t at) {
            found.push_back(part.offset + at);
            return found.size() < limit;
        });
        if (found.size() == limit)
            return found;
    }
    return found;
}

} // namespace zrv
