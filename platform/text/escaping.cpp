#include "escaping.h"

#include "utf8.h"

namespace zrv {

namespace {

struct Character {
    std::size_t length; // 0: no well-formed character starts here
    char32_t point;
};

Character characterAt(std::string_view text)
{
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        if (const auto points = codePointsOf(text.substr(0, length)); points && points->size() == 1)
            return {length, points->front()};
    }
    return {0, 0};
}

// A terminal or a message box lays the text around these out in another
// order, or on another line, than the bytes have it: a file's name could
// read as another's, or a forged line as the tool's.
bool reordersText(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

constexpr char kDigits[] = "0123456789ABCDEF";

void putHex(std::string &out, unsigned value)
{
    out += "\\x";
    out += kDigits[(value >> 4) & 15];
    out += kDigits[value & 15];
}

void putCodePoint(std::string &out, char32_t value)
{
    out += "\\u{";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 15];
    out += '}';
}

} // namespace

std::string escapedText(std::string_view utf8, bool backslash)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Character character = characterAt(utf8.substr(at));
        if (character.length == 0) {
            putHex(out, static_cast<unsigned char>(utf8[at]));
            ++at;
            continue;
        }
        const char32_t c = character.point;
        const std::string_view bytes = utf8.substr(at, character.length);
        at += character.length;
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
        else if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            putHex(out, c);
        else if (reordersText(c))
            putCodePoint(out, c);
        else
            out += bytes;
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
