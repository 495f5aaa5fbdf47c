/*
 * Encodes UTF-16 units one by one as UTF-8, and decodes UTF-8 strictly: a single malformed
 * sequence rejects the whole text, with no partial result. The code page check works on the
 * decoded code points, so it refuses malformed input too.
 */
#include "utf8.h"

#include "codepage.h"

namespace zrv {

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            // Three bytes are enough, as a unit is at most 0xFFFF: U+20AC gives E2 82 AC.
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::u32string> codePointsOf(std::string_view utf8)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t extra = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            return std::nullopt;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            // A sequence cut short by the end of the text is refused before the absent byte is
            // read.
            if (i + k >= utf8.size())
                return std::nullopt;
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // The bit patterns alone let overlong forms through: C0 80 decodes to 0, below its least
        // of 0x80.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

std::optional<std::u16string> inCodePage(std::string_view utf8)
{
    const auto points = codePointsOf(utf8);
    if (!points)
        return std::nullopt;
    std::u16string text;
    for (char32_t c : *points) {
        // The range test must come first: the cast would turn U+10041 into U+0041, a different
        // character.
        if (c > 0xFFFF || !isAnsiRepresentable(char16_t(c)))
            return std::nullopt;
        text.push_back(char16_t(c));
    }
    return text;
}

} // namespace zrv
