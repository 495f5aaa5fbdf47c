#include "textmatcher.h"

#include "codepage.h"
#include "sse2.h"

#include <algorithm>
#include <bit>

namespace zrv {

namespace {

// Every byte as the byte of its character's small letter, so that a record is
// compared as it is read, with no decoding. The code page holds both letters
// of each of its pairs.
const std::array<unsigned char, 256> &foldTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> fold{};
        for (std::size_t b = 0; b < fold.size(); ++b) {
            const std::byte in[1] = {std::byte(b)};
            char16_t ch[1];
            decodeAnsi(in, ch);
            fold[b] = encodeAnsiChar(smallLetter(ch[0])).value_or(static_cast<unsigned char>(b));
        }
        return fold;
    }();
    return table;
}

struct Span {
    std::size_t offset;
    std::size_t width;
};
constexpr Span kName{fieldInfo(Field::Ime).offset, fieldInfo(Field::Ime).width};
constexpr Span kAddresses{fieldInfo(Field::Komentar).offset, fieldInfo(Field::Komentar).width};

} // namespace

std::optional<TextMatcher> TextMatcher::make(std::u16string_view text)
{
    if (text.empty())
        return std::nullopt;
    const auto &fold = foldTable();
    std::vector<unsigned char> folded;
    folded.reserve(text.size());
    for (char16_t ch : text) {
        const auto byte = encodeAnsiChar(ch);
        if (!byte)
            return std::nullopt;
        folded.push_back(fold[*byte]);
    }
    return TextMatcher(std::move(folded));
}

TextMatcher::TextMatcher(std::vector<unsigned char> folded)
    : m_folded(std::move(folded))
{
    const auto formsOf = [](unsigned char small) {
        const auto &fold = foldTable();
        std::array<unsigned char, 2> forms;
        forms.fill(small);
        std::size_t found = 0;
        for (std::size_t b = 0; b < fold.size() && found < forms.size(); ++b)
            if (fold[b] == small)
                forms[found++] = static_cast<unsigned char>(b);
        return forms;
    };
    m_firstForms = formsOf(m_folded.front());
    m_lastForms = formsOf(m_folded.back());
    m_endsInBlank = m_folded.back() == ' ';
}

bool TextMatcher::matchesAt(const unsigned char *records, std::size_t start) const
{
    const std::size_t record = start / Zapis::Size * Zapis::Size;
    const std::size_t at = start - record;
    const std::size_t length = m_folded.size();
    Span field{};
    if (at >= kName.offset && at + length <= kName.offset + kName.width)
        field = kName;
    else if (at >= kAddresses.offset && at + length <= kAddresses.offset + kAddresses.width)
        field = kAddresses;
    else
        return false;
    const auto &fold = foldTable();
    for (std::size_t i = 0; i < length; ++i)
        if (fold[records[start + i]] != m_folded[i])
            return false;
    if (!m_endsInBlank)
        return true;
    // A text that ends in blanks must end before the field's own filling blanks.
    const unsigned char *end = records + record + field.offset + field.width;
    return std::any_of(records + start + length, end, [](unsigned char b) { return b != ' '; });
}

std::optional<std::size_t> TextMatcher::firstRecordIn(std::span<const std::byte> bytes) const
{
    const auto *records = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size() / Zapis::Size * Zapis::Size;
    const std::size_t length = m_folded.size();
    if (length > Zapis::Size || size < length)
        return std::nullopt;
    // Candidates are the places where both the first and the last byte of the
    // text stand in one of their forms; only those are compared whole. A
    // common letter alone stands in nearly every record.
    const std::size_t lastStart = size - length; // the last place a match can start
    std::size_t at = 0;
#ifdef ZRV_HAVE_SSE2
    // A byte is taken for one of two forms a, b when (byte | (a ^ b)) == (a | b):
    // exact where they differ in one bit (A a, Š š), and for Ÿ ÿ a few
    // bytes more, which the whole comparison then turns down.
    const auto orOf = [](const std::array<unsigned char, 2> &f) { return _mm_set1_epi8(char(f[0] ^ f[1])); };
    const auto wantOf = [](const std::array<unsigned char, 2> &f) { return _mm_set1_epi8(char(f[0] | f[1])); };
    const __m128i firstOr = orOf(m_firstForms), firstWant = wantOf(m_firstForms);
    const __m128i lastOr = orOf(m_lastForms), lastWant = wantOf(m_lastForms);
    const auto candidates = [&](std::size_t from) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(records + from));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(records + from + length - 1));
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(starts, firstOr), firstWant),
                             _mm_cmpeq_epi8(_mm_or_si128(ends, lastOr), lastWant));
    };
    constexpr std::size_t kStep = 64;
    for (; at + kStep <= lastStart + 1; at += kStep) {
        // Four pieces of 16 at once; the rare step with a candidate looks closer.
        const __m128i any = _mm_or_si128(_mm_or_si128(candidates(at), candidates(at + 16)),
                                         _mm_or_si128(candidates(at + 32), candidates(at + 48)));
        if (_mm_movemask_epi8(any) == 0)
            continue;
        for (std::size_t piece = at; piece < at + kStep; piece += 16) {
            for (unsigned mask = unsigned(_mm_movemask_epi8(candidates(piece))); mask != 0; mask &= mask - 1) {
                const std::size_t start = piece + std::size_t(std::countr_zero(mask));
                if (matchesAt(records, start))
                    return start / Zapis::Size;
            }
        }
    }
#endif
    const auto isForm = [](const std::array<unsigned char, 2> &forms, unsigned char b) {
        return b == forms[0] || b == forms[1];
    };
    for (; at <= lastStart; ++at) {
        if (isForm(m_firstForms, records[at]) && isForm(m_lastForms, records[at + length - 1])
            && matchesAt(records, at))
            return at / Zapis::Size;
    }
    return std::nullopt;
}

bool TextMatcher::inRecord(std::span<const std::byte, Zapis::Size> record) const
{
    return firstRecordIn(record).has_value();
}

} // namespace zrv
