#include "savejournal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zrv {

namespace {

constexpr std::uint64_t kPageSize = 4096;
constexpr std::array<char, 8> kTag = {'Z', 'R', 'V', 'S', 'A', 'V', 'E', '1'};
constexpr std::size_t kHeaderSize = kTag.size() + 8 + 8 + 4 + 4;
constexpr std::size_t kChecksumSize = 8;

void putNumber(std::vector<std::byte> &out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(std::byte((value >> (8 * i)) & 0xFF));
}

std::uint64_t getNumber(std::span<const std::byte> in, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t(in[at + std::size_t(i)]) << (8 * i);
    return value;
}

// FNV-1a, 64 bits.
std::uint64_t checksum(std::span<const std::byte> bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::byte b : bytes) {
        h ^= std::uint64_t(b);
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

std::string journalNameOf(const std::string &dataFileName)
{
    return dataFileName + ".journal";
}

bool crossesPage(std::uint64_t start, std::size_t size)
{
    return size > 0 && start / kPageSize != (start + size - 1) / kPageSize;
}

std::vector<std::byte> encodeJournal(const JournalEntry &entry)
{
    std::vector<std::byte> out;
    out.reserve(kHeaderSize + entry.data.size() + entry.old.size() + kChecksumSize);
    for (char c : kTag)
        out.push_back(std::byte(c));
    putNumber(out, entry.start, 8);
    putNumber(out, entry.oldLength, 8);
    putNumber(out, entry.data.size(), 4);
    putNumber(out, entry.old.size(), 4);
    out.insert(out.end(), entry.data.begin(), entry.data.end());
    out.insert(out.end(), entry.old.begin(), entry.old.end());
    putNumber(out, checksum(out), 8);
    return out;
}

std::optional<JournalEntry> decodeJournal(std::span<const std::byte> bytes)
{
    if (bytes.size() < kHeaderSize + kChecksumSize || std::memcmp(bytes.data(), kTag.data(), kTag.size()) != 0)
        return std::nullopt;
    const std::uint64_t dataSize = getNumber(bytes, 24, 4);
    const std::uint64_t oldSize = getNumber(bytes, 28, 4);
    if (bytes.size() < kHeaderSize + dataSize + oldSize + kChecksumSize)
        return std::nullopt;
    const auto body = bytes.first(std::size_t(kHeaderSize + dataSize + oldSize));
    if (getNumber(bytes, body.size(), 8) != checksum(body))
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

bool showsWriteUnderWay(const JournalEntry &entry, std::span<const std::byte> region, std::uint64_t length)
{
    const std::uint64_t end = entry.start + entry.data.size();
    if (length < entry.oldLength || length > std::max(entry.oldLength, end))
        return false;
    const std::size_t held = std::size_t(std::min<std::uint64_t>(length > entry.start ? length - entry.start : 0,
                                                                  entry.data.size()));
    if (region.size() < held)
        return false;
    for (std::size_t i = 0; i < held; ++i) {
        const bool isNew = region[i] == entry.data[i];
        const bool isOld = i < entry.old.size() && region[i] == entry.old[i];
        if (!isNew && !isOld)
            return false;
    }
    return true;
}

} // namespace zrv
