// One entry of the notebook as the data file stores it: four fixed-width text
// fields, 175 bytes in all, one byte per character in Windows-1252.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace zrv {

struct Zapis {
    static constexpr std::size_t ImeWidth = 30;
    static constexpr std::size_t AdresaWidth = 30;
    static constexpr std::size_t TelefonWidth = 15;
    static constexpr std::size_t KomentarWidth = 100;
    static constexpr std::size_t Size = ImeWidth + AdresaWidth + TelefonWidth + KomentarWidth;

    Zapis() { clear(); }

    // Every field all blanks.
    void clear();

    std::array<std::byte, Size> toBytes() const;
    static Zapis fromBytes(std::span<const std::byte, Size> bytes);

    std::array<char16_t, ImeWidth> Ime;
    std::array<char16_t, AdresaWidth> Adresa;
    std::array<char16_t, TelefonWidth> Telefon;
    std::array<char16_t, KomentarWidth> Komentar;

    friend bool operator==(const Zapis &, const Zapis &) = default;
};

} // namespace zrv
