#include "escaping.h"

#include "utf8.h"

namespace zrv {

namespace {

// The length of the well-formed character at the start of text, or 0.
std::size_t characterAt(std::string_view text)
{
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        if (const auto points = codePointsOf(text.substr(0, length)); points && points->size() == 1)
            return length;
    }
    return 0;
}

void putHex(std::string &out, unsigned value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[(value >> 4) & 15];
    out += kDigits[value & 15];
}

} // namespace

std::string escapedText(std::string_view utf8, bool backslash)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = characterAt(utf8.substr(at));
        if (length == 0) {
            putHex(out, static_cast<unsigned char>(utf8[at]));
            ++at;
            continue;
        }
        const std::string_view character = utf8.substr(at, length);
        at += length;
        const auto c = static_cast<unsigned char>(character[0]);
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
        if (c == 0)
            out += "\\0";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\' && backslash)
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F)
            putHex(out, c);
        else if (c1)
            putHex(out, static_cast<unsigned char>(character[1]));
        else
            out += character;
    }
    return out;
}

std::string shown(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return escapedText(text, false);
    std::size_t cut = limit;
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && limit - cut < 3)
        --cut;
    return escapedText(text.substr(0, cut), false) + " [... " + std::to_string(text.size() - cut) + " more bytes]";
}

std::string quotedText(std::string_view text)
{
    return '"' + shown(text) + '"';
}

} // namespace zrv
