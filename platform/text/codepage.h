// Conversion between the program's text (UTF-16 code units) and the one-byte
// Windows-1252 code page the data file is written in. The five bytes that
// Windows-1252 leaves undefined map to the C1 control characters of the same
// value, so every byte 0..255 decodes to a character that encodes back to it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zrv {

// Decodes as many bytes as out has room for.
void decodeAnsi(std::span<const std::byte> bytes, std::span<char16_t> out);
std::optional<unsigned char> encodeAnsiChar(char16_t ch);
bool isAnsiRepresentable(char16_t ch);

// Characters without a byte become '?', as the platform's own conversion does.
// The entry boxes refuse such characters, so in practice none reach here.
void encodeAnsi(std::u16string_view text, std::span<std::byte> out);

// Code points as the code page's characters, up to the first that has no byte
// there: all of them when the text's size is theirs.
std::u16string codePageText(std::u32string_view points);
// UTF-8 as the code page's characters; nothing when it is not UTF-8 or has a
// character the code page has no byte for.
std::optional<std::u16string> inCodePage(std::string_view utf8);

// A capital letter of the code page as its small letter; every other character
// as it is. Windows-1252 has case pairs only in ASCII, Latin-1 and five
// letters of 0x8A..0x9F.
char16_t smallLetter(char16_t ch);

} // namespace zrv
