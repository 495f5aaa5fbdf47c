#include "zapis.h"

#include "platform/codepage.h"

#include <algorithm>
#include <string_view>

namespace zrv {

namespace {

template <std::size_t W>
std::u16string_view view(const std::array<char16_t, W> &field)
{
    return {field.data(), field.size()};
}

template <std::size_t W>
void decodeInto(std::array<char16_t, W> &field, std::span<const std::byte> bytes)
{
    for (std::size_t i = 0; i < W; ++i)
        field[i] = decodeAnsiByte(std::to_integer<unsigned char>(bytes[i]));
}

} // namespace

void Zapis::clear()
{
    Ime.fill(u' ');
    Adresa.fill(u' ');
    Telefon.fill(u' ');
    Komentar.fill(u' ');
}

std::array<std::byte, Zapis::Size> Zapis::toBytes() const
{
    std::array<std::byte, Size> bytes{};
    std::span<std::byte> out(bytes);
    encodeAnsi(view(Ime), out.subspan(0, ImeWidth));
    encodeAnsi(view(Adresa), out.subspan(ImeWidth, AdresaWidth));
    encodeAnsi(view(Telefon), out.subspan(ImeWidth + AdresaWidth, TelefonWidth));
    encodeAnsi(view(Komentar), out.subspan(ImeWidth + AdresaWidth + TelefonWidth, KomentarWidth));
    return bytes;
}

Zapis Zapis::fromBytes(std::span<const std::byte, Size> bytes)
{
    Zapis z;
    decodeInto(z.Ime, bytes.subspan(0, ImeWidth));
    decodeInto(z.Adresa, bytes.subspan(ImeWidth, AdresaWidth));
    decodeInto(z.Telefon, bytes.subspan(ImeWidth + AdresaWidth, TelefonWidth));
    decodeInto(z.Komentar, bytes.subspan(ImeWidth + AdresaWidth + TelefonWidth, KomentarWidth));
    return z;
}

} // namespace zrv
