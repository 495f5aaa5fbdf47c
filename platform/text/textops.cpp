#include "textops.h"

#include "sse2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zrv {

namespace {

// Enough for any field of the record in one copy.
constexpr std::array<char16_t, 128> kBlanks = [] {
    std::array<char16_t, 128> blanks{};
    blanks.fill(u' ');
    return blanks;
}();

// Blanks are counted a run of characters at a time: how many of the run at
// at are blanks, counted from its last character back and from its first on.
#ifdef ZRV_HAVE_SSE2
constexpr std::size_t kRun = 8;

unsigned blankBits(const char16_t *at)
{
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    // Two bits for each character, set when it is a blank.
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(text, _mm_set1_epi16(u' '))));
}

std::size_t blanksAtEnd(const char16_t *at)
{
    return std::size_t(std::countl_one(std::uint16_t(blankBits(at)))) / 2;
}

std::size_t blanksAtStart(const char16_t *at)
{
    return std::size_t(std::countr_one(std::uint16_t(blankBits(at)))) / 2;
}
#else
constexpr std::size_t kRun = 4;

// The run as one 64-bit word, XOR blanks: zero where a character is a blank.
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

} // namespace

void assignFixed(std::span<char16_t> field, std::u16string_view text)
{
    const std::size_t n = std::min(field.size(), text.size());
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
    std::size_t first = 0;
    std::size_t end = text.size();
    for (std::size_t n = kRun; n == kRun && end - first >= kRun; end -= n)
        n = blanksAtEnd(text.data() + end - kRun);
    while (end > first && text[end - 1] == u' ')
        --end;
    for (std::size_t n = kRun; n == kRun && end - first >= kRun; first += n)
        n = blanksAtStart(text.data() + first);
    while (first < end && text[first] == u' ')
        ++first;
    return text.substr(first, end - first);
}

char16_t *appendNumberText(char16_t *out, std::int32_t n)
{
    char16_t digits[kNumberTextMax];
    char16_t *const end = std::end(digits);
    char16_t *first = end;
    std::uint32_t magnitude = n < 0 ? 0u - std::uint32_t(n) : std::uint32_t(n);
    // Two digits at a time, which halves the divisions.
    for (; magnitude >= 100; magnitude /= 100) {
        const std::size_t pair = 2 * (magnitude % 100);
        *--first = kDigitPairs[pair + 1];
        *--first = kDigitPairs[pair];
    }
    if (magnitude >= 10) {
        *--first = kDigitPairs[2 * magnitude + 1];
        *--first = kDigitPairs[2 * magnitude];
    } else {
        *--first = char16_t(u'0' + magnitude);
    }
    *--first = n < 0 ? u'-' : u' ';
    return std::copy(first, end, out);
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
