// Patterns of bytes with bytes that may be anything, and finding them in a
// module's image, which comes as parts at their offsets in the module with
// gaps between them: what a signature line is looked for in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zrv {

// Fewer fixed bytes than this match too much code to name one place.
inline constexpr std::size_t kMinFixedBytes = 4;

struct BytePattern {
    std::vector<std::uint8_t> bytes; // 0 where any byte will do
    std::vector<bool> fixed;         // as long as bytes: whether the byte must be as given

    std::size_t size() const { return bytes.size(); }
    std::size_t fixedCount() const;
    friend bool operator==(const BytePattern &, const BytePattern &) = default;
};

// Bytes of a module at their offset in it, a view of memory its owner keeps.
struct ImagePart {
    std::uint64_t offset;
    std::span<const std::uint8_t> bytes;
    bool code = false; // mapped executable: where a signature is made from
};

// The offsets in the module where pattern matches, in order, at most limit
// of them. A match lies wholly inside one part: the gap between two parts is
// no bytes of the module, so nothing matches across it. A pattern without a
// fixed byte matches nowhere.
std::vector<std::uint64_t> findPattern(std::span<const ImagePart> parts, const BytePattern &pattern, std::size_t limit);

// Whether the bytes at data match pattern, data holding pattern.size() bytes.
bool matchesAt(const std::uint8_t *data, const BytePattern &pattern);

} // namespace zrv
