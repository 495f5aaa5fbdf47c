// Text from outside (a file's name, a table's description, a record's name,
// an argument) as a message shows it, on a terminal or in a message box: no
// control character gets through, so such text can neither break a line,
// forge one of the message's own, send a terminal a command, nor turn the
// text around it to read as something else; and a long text is cut, with a
// marker that says how much was left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zrv {

// The escapes of zrvtool list: the C0 and C1 control characters and DEL as
// \0 \t \n \r or \xHH, the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) and the line and paragraph separators
// (U+2028, U+2029) as \u{HHHH}, and a backslash as \\ when backslash is true;
// other characters as they are. A byte that is not part of well-formed UTF-8
// is written \xHH too.
std::string escapedText(std::string_view utf8, bool backslash);

// A text in a message is shown whole up to this many bytes.
inline constexpr std::size_t kShownBytes = 256;

// A whole message, of the tool's words and such texts, up to this many.
inline constexpr std::size_t kMessageBytes = 4096;

// The text escaped as escapedText does, backslashes kept as they are (a
// Windows path reads as one); past limit bytes it is cut at a character's
// start and " [... N more bytes]" follows.
std::string shown(std::string_view text, std::size_t limit = kShownBytes);

// The same, in double quotes.
std::string quotedText(std::string_view text);

} // namespace zrv
