// Looking for a text in the games of a data file: in each game's name and
// addresses, capital and small letters of the code page alike (the rule
// zrvtool find follows), the text as stored, the blanks that fill a field out
// not part of it. The file is read a block of records at a time, so a search
// costs one read per block and memory for one block, whatever the file's size.
#pragma once

#include "zapis.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zrv {

class RecordFile;

class TextMatcher {
public:
    // Nothing for an empty text, and for one with a character the code page
    // has no byte for, which no field can hold.
    static std::optional<TextMatcher> make(std::u16string_view text);

    // Whether the record, as the file holds it, has the text in its name or its addresses.
    bool inRecord(std::span<const std::byte, Zapis::Size> record) const;
    // The first of the whole records in bytes that has the text; nothing when none has.
    std::optional<std::size_t> firstRecordIn(std::span<const std::byte> bytes) const;

private:
    explicit TextMatcher(std::vector<unsigned char> folded);
    bool matchesAt(const unsigned char *records, std::size_t start) const;

    std::vector<unsigned char> m_folded; // the text's bytes, each capital as its small letter
    // The bytes that fold to the text's first byte and to its last (one
    // byte twice where the character has no other letter case).
    std::array<unsigned char, 2> m_firstForms{};
    std::array<unsigned char, 2> m_lastForms{};
    bool m_endsInBlank = false;
};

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
