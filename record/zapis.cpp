#include "zapis.h"

#include "codepage.h"

#include <algorithm>
#include <string_view>

namespace zrv {

namespace {

template <std::size_t W>
std::u16string_view view(const std::array<char16_t, W> &field)
{
    return {field.data(), field.size()};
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
    decodeAnsi(bytes.subspan(0, ImeWidth), z.Ime);
    decodeAnsi(bytes.subspan(ImeWidth, AdresaWidth), z.Adresa);
    decodeAnsi(bytes.subspan(ImeWidth + AdresaWidth, TelefonWidth), z.Telefon);
    decodeAnsi(bytes.subspan(ImeWidth + AdresaWidth + TelefonWidth, KomentarWidth), z.Komentar);
    return z;
}

} // namespace zrv
