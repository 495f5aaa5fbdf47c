#include "codepage.h"

#include "sse2.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Characters whose byte is their own code: ASCII and the Latin-1 half.
bool mapsToItself(char16_t ch)
{
    return ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF);
}

// Text is converted a block at a time, and a block of plain ASCII, the usual
// content, as one wide copy; any other block a character at a time.
constexpr std::size_t kBlock = 16;

bool decodeAsciiBlock(const std::byte *in, char16_t *out)
{
#ifdef ZRV_HAVE_SSE2
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    if (_mm_movemask_epi8(bytes) != 0)
        return false;
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    return true;
#else
    std::array<unsigned char, kBlock> bytes;
    std::memcpy(bytes.data(), in, kBlock);
    unsigned char any = 0;
    for (unsigned char b : bytes)
        any |= b;
    if (any >= 0x80)
        return false;
    std::array<char16_t, kBlock> text;
    std::copy(bytes.begin(), bytes.end(), text.begin());
    std::memcpy(out, text.data(), sizeof text);
    return true;
#endif
}

bool encodeAsciiBlock(const char16_t *in, std::byte *out)
{
#ifdef ZRV_HAVE_SSE2
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8));
    const __m128i beyond = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(short(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(beyond, _mm_setzero_si128())) != 0xFFFF)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(low, high));
    return true;
#else
    std::array<char16_t, kBlock> text;
    std::memcpy(text.data(), in, sizeof text);
    char16_t any = 0;
    for (char16_t ch : text)
        any |= ch;
    if (any >= 0x80)
        return false;
    std::array<unsigned char, kBlock> bytes;
    std::copy(text.begin(), text.end(), bytes.begin());
    std::memcpy(out, bytes.data(), kBlock);
    return true;
#endif
}

#ifdef ZRV_HAVE_SSE2
// Text of at least a block (for narrowAll, of at least eight characters)
// converted as if it were all plain ASCII, a last partial block as the block
// that ends at n, and true when it was: one pass
// with nothing to decide per block, for the usual content. When it was not,
// what was written is to be written over again.
bool widenAll(const std::byte *in, char16_t *out, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i seen = zero;
    const auto widen = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at));
        seen = _mm_or_si128(seen, bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at + 8), _mm_unpackhi_epi8(bytes, zero));
    };
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        widen(i);
    if (i < n)
        widen(n - kBlock);
    return _mm_movemask_epi8(seen) == 0;
}

bool narrowAll(const char16_t *in, std::byte *out, std::size_t n)
{
    if (n < kBlock) {
        // At least eight: the eight from the start and the eight to the end.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + n - 8));
        const __m128i bytes = _mm_packus_epi16(first, last);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + n - 8), _mm_unpackhi_epi64(bytes, bytes));
        const __m128i beyond = _mm_and_si128(_mm_or_si128(first, last), _mm_set1_epi16(short(0xFF80)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(beyond, _mm_setzero_si128())) == 0xFFFF;
    }
    __m128i seen = _mm_setzero_si128();
    const auto narrow = [&](std::size_t at) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at + 8));
        seen = _mm_or_si128(seen, _mm_or_si128(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_packus_epi16(low, high));
    };
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        narrow(i);
    if (i < n)
        narrow(n - kBlock);
    const __m128i beyond = _mm_and_si128(seen, _mm_set1_epi16(short(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(beyond, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// Runs convert(at) over [0, n): whole blocks through the fast path where they
// are plain ASCII, then the last, partial block as the block that ends at n
// (converting again a few characters already done), or, for text shorter than
// a block, one character at a time.
template <typename Block, typename One>
void convertInBlocks(std::size_t n, Block fastBlock, One one)
{
    const auto block = [&](std::size_t at) {
        if (!fastBlock(at)) {
            for (std::size_t k = at; k < at + kBlock; ++k)
                one(k);
        }
    };
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        block(i);
    if (i == n)
        return;
    if (n >= kBlock) {
        block(n - kBlock);
        return;
    }
    for (; i < n; ++i)
        one(i);
}

} // namespace

void decodeAnsi(std::span<const std::byte> bytes, std::span<char16_t> out)
{
    const std::size_t n = std::min(bytes.size(), out.size());
#ifdef ZRV_HAVE_SSE2
    if (n >= kBlock && widenAll(bytes.data(), out.data(), n))
        return;
#endif
    convertInBlocks(
        n, [&](std::size_t at) { return decodeAsciiBlock(&bytes[at], &out[at]); },
        [&](std::size_t at) { out[at] = kDecode[std::to_integer<unsigned char>(bytes[at])]; });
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
#ifdef ZRV_HAVE_SSE2
    if (n >= 8 && narrowAll(text.data(), out.data(), n))
        return;
#endif
    convertInBlocks(
        n, [&](std::size_t at) { return encodeAsciiBlock(&text[at], &out[at]); },
        [&](std::size_t at) {
            const char16_t ch = text[at];
            out[at] = std::byte(mapsToItself(ch) ? static_cast<unsigned char>(ch) : encodeAnsiChar(ch).value_or('?'));
        });
}

char16_t smallLetter(char16_t ch)
{
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7))
        return char16_t(ch + 0x20);
    switch (ch) {
    case 0x0160: return 0x0161; // S caron
    case 0x0152: return 0x0153; // OE
    case 0x017D: return 0x017E; // Z caron
    case 0x0178: return 0x00FF; // Y diaeresis
    default: return ch;
    }
}

std::u16string codePageText(std::u32string_view points)
{
    std::u16string text;
    text.reserve(points.size());
    for (char32_t c : points) {
        if (c > 0xFFFF || !isAnsiRepresentable(char16_t(c)))
            break;
        text.push_back(char16_t(c));
    }
    return text;
}

std::optional<std::u16string> inCodePage(std::string_view utf8)
{
    const auto points = codePointsOf(utf8);
    if (!points)
        return std::nullopt;
    std::u16string text = codePageText(*points);
    if (text.size() != points->size())
        return std::nullopt;
    return text;
}

} // namespace zrv
