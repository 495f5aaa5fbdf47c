#include "recordsearch.h"

#include "recordfile.h"

#include <algorithm>

namespace zrv {

std::optional<std::int32_t> findInFile(RecordFile &file, const TextMatcher &text, std::int32_t first,
                                       std::int32_t last, std::vector<std::byte> &block,
                                       const std::function<void()> &afterBlock)
{
    block.resize(kSearchBlockRecords * Zapis::Size);
    for (std::int64_t from = first; from <= last;) {
        const std::size_t records = std::size_t(std::min<std::int64_t>(kSearchBlockRecords, last - from + 1));
        const std::span<std::byte> bytes(block.data(), records * Zapis::Size);
        const std::size_t got = file.readBytes(std::uint64_t(from - 1) * Zapis::Size, bytes);
        std::fill(bytes.begin() + std::ptrdiff_t(got), bytes.end(), std::byte(' '));
        if (afterBlock)
            afterBlock();
        if (const auto found = text.firstRecordIn(bytes))
            return std::int32_t(from + std::int64_t(*found));
        from += std::int64_t(records);
    }
    return std::nullopt;
}

} // namespace zrv
