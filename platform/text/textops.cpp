#include "textops.h"

#include "sse2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zrv {

namespace {

// Enough for any field of the record in one copy.
constexpr std::array<char16_t, 128> kBlanks = [] {
    std::array<char16_t, 128> blanks{};
    blanks.fill(u' ');
    return blanks;
}();

#ifdef ZRV_HAVE_SSE2
// Bit i set when at[i] is not a blank, for the 16 characters from at.
unsigned nonBlanks16(const char16_t *at)
{
    const __m128i blank = _mm_set1_epi16(u' ');
    const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), blank);
    const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 8)), blank);
    return ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high))) & 0xFFFF;
}

// The same for the 8 characters from at.
unsigned nonBlanks8(const char16_t *at)
{
    const __m128i blanks
        = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), _mm_set1_epi16(u' '));
    return ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(blanks, blanks))) & 0xFF;
}

// Text is trimmed 16 characters at a time: from the end back to the last
// character that is not a blank, then from the start on to the first. A
// last, partial run is taken as the 16 characters that end where it ends (or
// start where it starts), which only adds characters already known to be
// blanks.
std::u16string_view trimmedRuns(std::u16string_view text)
{
    const char16_t *const data = text.data();
    const char16_t *const last = data + text.size() - 16; // the last run's start
    const char16_t *run = data + text.size();
    unsigned bits = 0;
    while (run - data > 16) {
        run -= 16;
        if ((bits = nonBlanks16(run)) != 0)
            break;
    }
    if (bits == 0) {
        run = data;
        if ((bits = nonBlanks16(run)) == 0)
            return {data, 0};
    }
    const char16_t *const end = run + std::bit_width(bits);
    for (run = data;; run += 16) {
        const char16_t *const at = std::min(run, last);
        if ((bits = nonBlanks16(at) >> (run - at)) != 0) {
            const char16_t *const first = run + std::countr_zero(bits);
            return {first, std::size_t(end - first)};
        }
    }
}
#else
// Blanks are counted four characters at a time, as one 64-bit word XOR
// blanks: zero where a character is a blank.
constexpr std::size_t kRun = 4;

std::uint64_t notBlanks(const char16_t *at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word ^ 0x0020'0020'0020'0020;
}

std::size_t blanksAtEnd(const char16_t *at)
{
    const std::uint64_t x = notBlanks(at);
    const int zeros = std::endian::native == std::endian::little ? std::countl_zero(x) : std::countr_zero(x);
    return std::size_t(zeros) / 16;
}

std::size_t blanksAtStart(const char16_t *at)
{
    const std::uint64_t x = notBlanks(at);
    const int zeros = std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x);
    return std::size_t(zeros) / 16;
}
#endif

// "00", "01", ... "99" one after the other.
constexpr std::array<char16_t, 200> kDigitPairs = [] {
    std::array<char16_t, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = char16_t(u'0' + i / 10);
        pairs[2 * i + 1] = char16_t(u'0' + i % 10);
    }
    return pairs;
}();

constexpr std::array<std::uint32_t, 10> kPowersOfTen = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000,
};

} // namespace

void assignFixed(std::span<char16_t> field, std::u16string_view text)
{
    const std::size_t n = std::min(field.size(), text.size());
#ifdef ZRV_HAVE_SSE2
    // Eight characters at a time, a last partial run as the eight that end
    // where it ends. That writes some characters twice, so text that lies in
    // the field itself goes the plain way below, as does a field narrower
    // than eight.
    char16_t *const out = field.data();
    const char16_t *const in = text.data();
    const std::size_t width = field.size();
    const auto address = [](const char16_t *p) { return reinterpret_cast<std::uintptr_t>(p); };
    const bool apart = address(in + n) <= address(out) || address(out + width) <= address(in);
    if (apart && width >= 8) {
        const auto load = [](const char16_t *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
        const auto store = [](char16_t *at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(at), v); };
        std::size_t i = 0;
        if (n >= 8) {
            for (; i + 8 <= n; i += 8)
                store(out + i, load(in + i));
            if (i < n)
                store(out + n - 8, load(in + n - 8));
        } else {
            for (; i < n; ++i)
                out[i] = in[i];
        }
        const __m128i blanks = _mm_set1_epi16(u' ');
        for (i = n; i + 8 <= width; i += 8)
            store(out + i, blanks);
        if (i < width && width - n >= 8)
            store(out + width - 8, blanks);
        else
            std::fill(out + i, out + width, u' ');
        return;
    }
#endif
    std::copy_n(text.begin(), n, field.begin());
    // The padding is copied from a run of blanks: a copy goes a block at a
    // time, where a fill of 16-bit blanks goes one at a time.
    for (auto rest = field.subspan(n); !rest.empty();) {
        const std::size_t k = std::min(rest.size(), kBlanks.size());
        std::copy_n(kBlanks.begin(), k, rest.begin());
        rest = rest.subspan(k);
    }
}

std::u16string_view trimBlanks(std::u16string_view text)
{
#ifdef ZRV_HAVE_SSE2
    if (text.size() >= 16)
        return trimmedRuns(text);
    if (text.size() >= 8) {
        // Two runs of 8 that overlap, as one mask of the whole text.
        const std::size_t second = text.size() - 8;
        const unsigned bits = nonBlanks8(text.data()) | nonBlanks8(text.data() + second) << second;
        if (bits == 0)
            return {text.data(), 0};
        const auto first = std::size_t(std::countr_zero(bits));
        return {text.data() + first, std::size_t(std::bit_width(bits)) - first};
    }
#endif
    std::size_t first = 0;
    std::size_t end = text.size();
#ifndef ZRV_HAVE_SSE2
    for (std::size_t n = kRun; n == kRun && end - first >= kRun; end -= n)
        n = blanksAtEnd(text.data() + end - kRun);
    while (end > first && text[end - 1] == u' ')
        --end;
    for (std::size_t n = kRun; n == kRun && end - first >= kRun; first += n)
        n = blanksAtStart(text.data() + first);
#endif
    while (end > first && text[end - 1] == u' ')
        --end;
    while (first < end && text[first] == u' ')
        ++first;
    return text.substr(first, end - first);
}

char16_t *appendNumberText(char16_t *out, std::int32_t n)
{
    *out++ = n < 0 ? u'-' : u' ';
    std::uint32_t magnitude = n < 0 ? 0u - std::uint32_t(n) : std::uint32_t(n);
    // The digits go straight to their places from the last, two at a time,
    // which halves the divisions.
    // log10 from log2: 1233 / 4096 is just below log10(2).
    std::size_t digits = (std::size_t(std::bit_width(magnitude | 1) - 1) * 1233 >> 12) + 1;
    if (digits < kPowersOfTen.size() && magnitude >= kPowersOfTen[digits])
        ++digits;
    char16_t *const end = out + digits;
    char16_t *at = end;
    for (; magnitude >= 100; magnitude /= 100) {
        const std::size_t pair = 2 * (magnitude % 100);
        *--at = kDigitPairs[pair + 1];
        *--at = kDigitPairs[pair];
    }
    if (magnitude >= 10) {
        *--at = kDigitPairs[2 * magnitude + 1];
        *--at = kDigitPairs[2 * magnitude];
    } else {
        *--at = char16_t(u'0' + magnitude);
    }
    return end;
}

std::optional<float> textToSingle(std::u16string_view text)
{
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);

    // from_chars takes no '+' and no second sign, and reads "inf" and "nan" as numbers.
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == u'+' || text.front() == u'-')
        return std::nullopt;
    std::string ascii(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0x80)
            return std::nullopt;
        ascii[i] = char(text[i]);
    }

    float value = 0;
    const char *last = ascii.data() + ascii.size();
    const auto [end, ec] = std::from_chars(ascii.data(), last, value, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace zrv
