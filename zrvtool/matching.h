// How the tool tells that texts match: capital and small letters of the code
// page alike, as find looks for its text in a record; and for a game's name
// (merge's conflicts, export --name) its blanks aside as well, so that
// "Space Game" and "SPACEGAME" name one game.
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
