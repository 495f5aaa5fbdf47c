// What the Check in game window reads a game with: the processes of a name,
// a process opened for reading, a record's address lines checked in it, each
// in the tool's words, and a line of them signed as zrvtool sign signs it. Toolkit-free, so that the window does not care
// how a game is read, and its tests read none.
#pragma once

#include "addresssigning.h"
#include "processmemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

// One address line checked: its words as zrvtool check prints them, and
// whether its chain led to a value.
struct CheckRow {
    std::size_t line; // of the addresses, from 1
    std::string text; // UTF-8, outside text escaped
    bool holds;
};

struct CheckRows {
    std::vector<CheckRow> rows; // the lines that start with an address
    bool gone = false;          // the process has ended
};

// An opened game. check blocks until every read has ended by its deadline,
// and is called from one thread at a time, never the window's.
class GameCheck {
public:
    virtual ~GameCheck() = default;
    // addresses: a record's addresses as UTF-8, lines between CR LF.
    virtual CheckRows check(const std::string &addresses) = 0;
    // The addresses with their line number line (from 1) signed in the game.
    // Reads the line's module whole, each read by its deadline. Called from
    // a thread of its own, never the window's, also while a check runs.
    virtual Signing sign(const std::string &addresses, std::size_t line) = 0;
};

struct GameOpening {
    std::unique_ptr<GameCheck> check; // null when it could not be opened
    ProcessOpenError error;
};

class GameCheckOpener {
public:
    virtual ~GameCheckOpener() = default;
    virtual ProcessSearch processesNamed(std::string_view name) = 0;
    virtual GameOpening open(std::uint32_t pid) = 0;
};

// The system's processes, read as zrvtool check reads them: every read has
// its deadline, and nothing is ever written to the game.
std::unique_ptr<GameCheckOpener> systemGameCheckOpener();

} // namespace zrv
