// UTF-8, the text of the tool's input and output and of file names, to and
// from the program's UTF-16 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zrv {

// Code units outside the surrogate range, as the record's code page decodes
// to; a lone surrogate is written as U+FFFD.
std::string toUtf8(std::u16string_view text);

// The code points of well-formed UTF-8; nothing for anything else.
std::optional<std::u32string> codePointsOf(std::string_view utf8);

// Well-formed UTF-8 as the program's text, or nothing when a character has no
// byte in the record's code page.
std::optional<std::u16string> inCodePage(std::string_view utf8);

} // namespace zrv
