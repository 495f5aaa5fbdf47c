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

std::u16string_view trimBlanks(std::u16string_view text)
{
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && text[first] == u' ')
        ++first;
    while (end > first && text[end - 1] == u' ')
        --end;
    return text.substr(first, end - first);
}

void appendNumberText(std::u16string &text, std::int32_t n)
{
    char digits[16];
    const char *end = std::to_chars(digits, digits + sizeof digits, n).ptr; // 11 characters at most
    char16_t wide[17];
    char16_t *to = wide;
    if (n >= 0)
        *to++ = u' ';
    to = std::copy(static_cast<const char *>(digits), end, to);
    text.append(wide, to);
}

std::optional<float> textToSingle(std::u16string_view text)
{
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);

    std::string ascii;
    std::size_t i = 0;
    auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= u'0' && text[k] <= u'9'; };
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int mantissaDigits = 0;
    while (isDigit(i)) {
        ascii.push_back(char(text[i++]));
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == u'.') {
        ascii.push_back('.');
        ++i;
        while (isDigit(i)) {
            ascii.push_back(char(text[i++]));
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ascii.push_back(char(text[i++]));
        if (!isDigit(i))
            return std::nullopt;
        while (isDigit(i))
            ascii.push_back(char(text[i++]));
    }
    if (i != text.size())
        return std::nullopt;

    float value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace zrv
