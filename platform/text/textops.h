// The run-time's small text operations the program relies on: fixed-field
// assignment, trimming of blanks, the number-to-text form used in captions,
// and text to single-precision number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zrv {

// Left-justifies text in the field: pads with U+0020 on the right, cuts what is
// past the field's width.
void assignFixed(std::span<char16_t> field, std::u16string_view text);

// Leaves out the trailing U+0020 that fill a field out on the right; leading
// blanks are text and stay. Of a field's characters or of its bytes.
template <typename Char>
std::basic_string_view<Char> withoutFillingBlanks(std::basic_string_view<Char> text)
{
    const auto last = text.find_last_not_of(Char(' '));
    return last == std::basic_string_view<Char>::npos ? std::basic_string_view<Char>() : text.substr(0, last + 1);
}
inline std::u16string_view withoutFillingBlanks(std::u16string_view text)
{
    return withoutFillingBlanks<char16_t>(text);
}

// Leaves out leading and trailing U+0020 only; tabs and line breaks stay.
std::u16string_view trimBlanks(std::u16string_view text);

// Writes n at out in decimal without grouping, led by one blank when n >= 0
// and by '-' otherwise, and returns the end: kNumberTextMax characters at most.
inline constexpr std::size_t kNumberTextMax = 11;
char16_t *appendNumberText(char16_t *out, std::int32_t n);

// Accepts, between optional surrounding blanks or tabs: an optional sign,
// digits with at most one '.', at least one digit, and an optional exponent
// (e or E, optional sign, digits). Anything else, and any value outside the
// finite single-precision range, gives no number.
std::optional<float> textToSingle(std::u16string_view text);

} // namespace zrv
