// The four fields of a record as the companion tool names them, in file order,
// with the text helpers the exports and the import share.
#pragma once

#include "zapis.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zrv::tool {

inline constexpr std::size_t kFieldCount = 4;

// Keys in JSON and the CSV header.
inline constexpr std::array<const char *, kFieldCount> kFieldKeys = {"name", "description", "value", "addresses"};
// Labels in the text export.
inline constexpr std::array<const char *, kFieldCount> kFieldLabels = {"Name", "Description", "Value", "Addresses"};

inline std::array<std::u16string_view, kFieldCount> fieldsOf(const Zapis &z)
{
    return {std::u16string_view(z.Ime.data(), z.Ime.size()), std::u16string_view(z.Adresa.data(), z.Adresa.size()),
            std::u16string_view(z.Telefon.data(), z.Telefon.size()),
            std::u16string_view(z.Komentar.data(), z.Komentar.size())};
}

inline std::array<std::span<char16_t>, kFieldCount> fieldsOf(Zapis &z)
{
    return {std::span<char16_t>(z.Ime), std::span<char16_t>(z.Adresa), std::span<char16_t>(z.Telefon),
            std::span<char16_t>(z.Komentar)};
}

// The field's text without the blanks that fill it out on the right. Leading
// blanks are text and stay; the import pads the field out again, so nothing is
// lost.
inline std::u16string_view withoutFillingBlanks(std::u16string_view field)
{
    const auto last = field.find_last_not_of(u' ');
    return last == std::u16string_view::npos ? std::u16string_view() : field.substr(0, last + 1);
}

} // namespace zrv::tool
