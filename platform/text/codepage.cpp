#include "codepage.h"

#include <algorithm>
#include <array>

namespace zrv {

namespace {

// 0x80..0x9F; the rest of the code page is Latin-1 and maps to itself.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Every byte's character, so that decoding a record is one look-up per byte.
constexpr std::array<char16_t, 256> kDecode = [] {
    std::array<char16_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b)
        table[b] = b >= 0x80 && b <= 0x9F ? kHighControls[b - 0x80] : char16_t(b);
    return table;
}();

// Text is converted a block at a time, and a block of plain ASCII, the usual
// content, as a plain copy.
constexpr std::size_t kBlock = 16;

// Characters whose byte is their own code: ASCII and the Latin-1 half.
bool mapsToItself(char16_t ch)
{
    return ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF);
}

} // namespace

void decodeAnsi(std::span<const std::byte> bytes, std::span<char16_t> out)
{
    const std::size_t n = std::min(bytes.size(), out.size());
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        unsigned char any = 0;
        for (std::size_t k = 0; k < kBlock; ++k)
            any |= in[i + k];
        if (any < 0x80) {
            for (std::size_t k = 0; k < kBlock; ++k)
                out[i + k] = char16_t(in[i + k]);
        } else {
            for (std::size_t k = 0; k < kBlock; ++k)
                out[i + k] = kDecode[in[i + k]];
        }
    }
    for (; i < n; ++i)
        out[i] = kDecode[in[i]];
}

std::optional<unsigned char> encodeAnsiChar(char16_t ch)
{
    if (mapsToItself(ch))
        return static_cast<unsigned char>(ch);
    const auto it = std::find(kHighControls.begin(), kHighControls.end(), ch);
    if (it == kHighControls.end())
        return std::nullopt;
    return static_cast<unsigned char>(0x80 + (it - kHighControls.begin()));
}

bool isAnsiRepresentable(char16_t ch)
{
    return encodeAnsiChar(ch).has_value();
}

void encodeAnsi(std::u16string_view text, std::span<std::byte> out)
{
    const std::size_t n = std::min(text.size(), out.size());
    const auto encode = [](char16_t ch) {
        return std::byte(mapsToItself(ch) ? static_cast<unsigned char>(ch) : encodeAnsiChar(ch).value_or('?'));
    };
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        char16_t any = 0;
        for (std::size_t k = 0; k < kBlock; ++k)
            any |= text[i + k];
        if (any < 0x80) {
            for (std::size_t k = 0; k < kBlock; ++k)
                out[i + k] = std::byte(text[i + k]);
        } else {
            for (std::size_t k = 0; k < kBlock; ++k)
                out[i + k] = encode(text[i + k]);
        }
    }
    for (; i < n; ++i)
        out[i] = encode(text[i]);
}

} // namespace zrv
