// The four fields of a record as the companion tool names them, in file order,
// and the import's view of a record's fields.
#pragma once

#include "zapis.h"

#include <array>
#include <cstddef>
#include <span>

namespace zrv::tool {

inline constexpr std::size_t kFieldCount = 4;

// Keys in JSON and the CSV header.
inline constexpr std::array<const char *, kFieldCount> kFieldKeys = {"name", "description", "value", "addresses"};
// Labels in the text export.
inline constexpr std::array<const char *, kFieldCount> kFieldLabels = {"Name", "Description", "Value", "Addresses"};

inline std::array<std::span<char16_t>, kFieldCount> fieldsOf(Zapis &z)
{
    return {std::span<char16_t>(z.Ime), std::span<char16_t>(z.Adresa), std::span<char16_t>(z.Telefon),
            std::span<char16_t>(z.Komentar)};
}

} // namespace zrv::tool
