/*
 * Converts between UTF-16 text and UTF-8 bytes, one character at a time.
 */
#include "utf8.h"

namespace zrv::tool {

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Surrogates are replaced singly, pairs included, so three bytes are the most a unit needs.
    // U+0161 becomes C5 A1.
    for (char32_t c : text) {
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u32string codePointsOf(std::string_view utf8)
{
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i++]);
        const std::size_t extra = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The mask keeps the lead byte's payload: for C5 it is 0x1F, leaving 5, and A1 then
        // completes 0x161.
        char32_t c = extra ? lead & (0x3F >> extra) : lead;
        for (std::size_t k = 0; k < extra && i < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
        out.push_back(c);
    }
    return out;
}

} // namespace zrv::tool
