// How the tool tells that two games' names match (merge's conflicts, export
// --name): capital and small letters of the code page alike, and blanks aside,
// so that "Space Game" and "SPACEGAME" name one game. Find's rule is the
// record's own (textmatcher.h).
#pragma once

#include <string>
#include <string_view>

namespace zrv {
class Zapis;
}

namespace zrv::tool {

// The text with each capital letter of the code page as its small letter.
std::u16string smallLetters(std::u16string_view text);

// The record's game name as names are compared: without any blanks, in small
// letters. Empty for a record without a name.
std::u16string nameKey(const Zapis &z);

} // namespace zrv::tool
