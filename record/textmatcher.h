// How a text is found in a record, the one rule of the window's Find and of
// zrvtool find: in the game's name or its addresses, capital and small letters
// of the code page alike, the text as stored, the blanks that fill a field out
// not part of it. Records are compared as the file holds them, with no decoding.
#pragma once

#include "zapis.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zrv {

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

} // namespace zrv
