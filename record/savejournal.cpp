#include "savejournal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zrv {

namespace {

// Entries are written with the second tag. The first, whose checksum went a
// byte at a time, is still read, so that a journal left by a program from
// before the change is finished all the same; the layout is the same.
constexpr std::array<char, 8> kTag = {'Z', 'R', 'V', 'S', 'A', 'V', 'E', '2'};
constexpr std::array<char, 8> kFirstTag = {'Z', 'R', 'V', 'S', 'A', 'V', 'E', '1'};
constexpr std::size_t kHeaderSize = kTag.size() + 8 + 8 + 4 + 4;
constexpr std::size_t kChecksumSize = 8;

std::byte *putNumber(std::byte *out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        *out++ = std::byte((value >> (8 * i)) & 0xFF);
    return out;
}

std::uint64_t getNumber(std::span<const std::byte> in, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t(in[at + std::size_t(i)]) << (8 * i);
    return value;
}

// The first tag's checksum: FNV-1a, 64 bits.
std::uint64_t byteChecksum(std::span<const std::byte> bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::byte b : bytes) {
        h ^= std::uint64_t(b);
        h *= 1099511628211ull;
    }
    return h;
}

// The second tag's: eight bytes a step, as a little-endian number multiplied
// in and rotated, then the length and a final mix (MurmurHash3's) so that
// every bit of the input reaches every bit of the sum. Written here rather
// than taken from a library: the data file's code builds with no library for
// every system it runs on, and this is a dozen lines.
std::uint64_t checksum(std::span<const std::byte> bytes)
{
    constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = 0x243F6A8885A308D3ull;
    const auto mixIn = [&](std::uint64_t word) {
        h = std::rotl((h ^ word) * kOdd, 27);
    };
    std::size_t at = 0;
    for (; bytes.size() - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        mixIn(word);
    }
    if (at < bytes.size())
        mixIn(getNumber(bytes, at, int(bytes.size() - at)));
    h ^= bytes.size();
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

} // namespace

std::string journalNameOf(const std::string &dataFileName)
{
    return dataFileName + ".journal";
}

std::vector<std::byte> encodeJournal(const JournalEntry &entry)
{
    return encodeJournal(entry.start, entry.oldLength, entry.data, entry.old);
}

std::vector<std::byte> encodeJournal(std::uint64_t start, std::uint64_t oldLength, std::span<const std::byte> data,
                                     std::span<const std::byte> old)
{
    std::vector<std::byte> out;
    encodeJournal(out, start, oldLength, data, old);
    return out;
}

void encodeJournal(std::vector<std::byte> &out, std::uint64_t start, std::uint64_t oldLength,
                   std::span<const std::byte> data, std::span<const std::byte> old)
{
    out.resize(kHeaderSize + data.size() + old.size() + kChecksumSize);
    std::byte *at = out.data();
    for (char c : kTag)
        *at++ = std::byte(c);
    at = putNumber(at, start, 8);
    at = putNumber(at, oldLength, 8);
    at = putNumber(at, data.size(), 4);
    at = putNumber(at, old.size(), 4);
    at = std::copy(data.begin(), data.end(), at);
    at = std::copy(old.begin(), old.end(), at);
    putNumber(at, checksum(std::span(out.data(), std::size_t(at - out.data()))), 8);
}

std::optional<JournalEntry> decodeJournal(std::span<const std::byte> bytes)
{
    if (bytes.size() < kHeaderSize + kChecksumSize)
        return std::nullopt;
    const bool first = std::memcmp(bytes.data(), kFirstTag.data(), kFirstTag.size()) == 0;
    if (!first && std::memcmp(bytes.data(), kTag.data(), kTag.size()) != 0)
        return std::nullopt;
    const std::uint64_t dataSize = getNumber(bytes, 24, 4);
    const std::uint64_t oldSize = getNumber(bytes, 28, 4);
    if (bytes.size() < kHeaderSize + dataSize + oldSize + kChecksumSize)
        return std::nullopt;
    const auto body = bytes.first(std::size_t(kHeaderSize + dataSize + oldSize));
    if (getNumber(bytes, body.size(), 8) != (first ? byteChecksum(body) : checksum(body)))
        return std::nullopt;
    JournalEntry entry;
    entry.start = getNumber(bytes, 8, 8);
    entry.oldLength = getNumber(bytes, 16, 8);
    const auto data = bytes.subspan(kHeaderSize, std::size_t(dataSize));
    const auto old = bytes.subspan(kHeaderSize + std::size_t(dataSize), std::size_t(oldSize));
    entry.data.assign(data.begin(), data.end());
    entry.old.assign(old.begin(), old.end());
    if (entry.old.size() > entry.data.size() || entry.start > UINT64_MAX - entry.data.size())
        return std::nullopt;
    return entry;
}

std::span<const std::byte> journalCleared()
{
    static constexpr std::array<std::byte, kTag.size()> kCleared{};
    return kCleared;
}

bool beginsAsJournal(std::span<const std::byte> bytes)
{
    const auto begins = [&](std::span<const std::byte> start) {
        const std::size_t n = std::min(bytes.size(), start.size());
        return std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(n), start.begin());
    };
    const auto tagged = [&](const std::array<char, 8> &tag) {
        return begins(std::as_bytes(std::span<const char>(tag)));
    };
    return tagged(kTag) || tagged(kFirstTag) || begins(journalCleared());
}

SaveState saveStateOf(const JournalEntry &entry, std::span<const std::byte> region, std::uint64_t length)
{
    const auto data = std::span<const std::byte>(entry.data);
    const auto old = std::span<const std::byte>(entry.old);
    const auto same = [](std::span<const std::byte> a, std::span<const std::byte> b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    if (same(region, old))
        return SaveState::NotBegun;
    if (same(region, data))
        return SaveState::Done;

    // The kernel copies a write one page at a time and stops only between
    // pages, so a cut save leaves each page's share either wholly new or
    // wholly as it was; the length then ends where the last new piece does.
    const std::uint64_t end = entry.start + data.size();
    std::uint64_t newEnd = 0;
    for (std::uint64_t from = entry.start, to; from < end; from = to) {
        to = std::min(end, (from / kPageSize + 1) * kPageSize);
        const std::size_t at = std::size_t(from - entry.start);
        const std::size_t size = std::size_t(to - from);
        const auto held = region.subspan(std::min(at, region.size())).first(
            std::min(size, region.size() > at ? region.size() - at : 0));
        const auto was = old.subspan(std::min(at, old.size())).first(std::min(size, old.size() > at ? old.size() - at : 0));
        if (held.size() == size && same(held, data.subspan(at, size)))
            newEnd = to;
        else if (!same(held, was))
            return SaveState::Foreign;
    }
    if (newEnd == 0 || length != std::max(entry.oldLength, newEnd))
        return SaveState::Foreign;
    return SaveState::Torn;
}

} // namespace zrv
