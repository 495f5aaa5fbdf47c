// Looking for a text in the games of a data file, as textmatcher.h matches
// it. The file is read a block of records at a time, so a search
// costs one read per block and memory for one block, whatever the file's size.
#pragma once

#include "textmatcher.h"
#include "zapis.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zrv {

class RecordFile;

// Records read per block: as many whole records as 1 MiB holds.
inline constexpr std::size_t kSearchBlockRecords = (std::size_t(1) << 20) / Zapis::Size;

// The first of records first..last (first <= last, both counted by the file's
// length) that holds the text, read through block, which is resized to one
// block. A record past the end of the file reads as blanks. afterBlock is
// called after every block read. Throws FileError.
std::optional<std::int32_t> findInFile(RecordFile &file, const TextMatcher &text, std::int32_t first,
                                       std::int32_t last, std::vector<std::byte> &block,
                                       const std::function<void()> &afterBlock = {});

} // namespace zrv
