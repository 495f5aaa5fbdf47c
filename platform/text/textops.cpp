#include "textops.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zrv {

void assignFixed(std::span<char16_t> field, std::u16string_view text)
{
    const std::size_t n = std::min(field.size(), text.size());
    std::copy_n(text.begin(), n, field.begin());
    std::fill(field.begin() + n, field.end(), u' ');
}

std::u16string trimBlanks(std::u16string_view text)
{
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && text[first] == u' ')
        ++first;
    while (end > first && text[end - 1] == u' ')
        --end;
    return std::u16string(text.substr(first, end - first));
}

void appendNumberText(std::u16string &text, std::int32_t n)
{
    char digits[16];
    const char *end = std::to_chars(digits, digits + sizeof digits, n).ptr; // 11 characters at most
    if (n >= 0)
        text.push_back(u' ');
    for (const char *c = digits; c != end; ++c)
        text.push_back(char16_t(*c));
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
