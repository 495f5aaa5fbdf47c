// What the Check in game window reads a game with: the processes of a name,
// a process opened for reading, a record's address lines checked in it, each
// in the tool's words, and a line of them signed as zrvtool sign signs it. Toolkit-free, so that the window does not care
// how a game is read, and its tests read none.
#pragma once

#include "addresssigning.h"
#include "processmemory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// An opened game, checked without its caller ever waiting on a read: a
// check is started, and its rows polled for. Called from one thread at a
// time. Let go with a check under way, it does not wait for it.
class GameCheck {
public:
    virtual ~GameCheck() = default;
    // The lines the checks from now on read. addresses: a record's
    // addresses as UTF-8, lines between CR LF.
    virtual void setAddresses(const std::string &addresses) = 0;
    // Starts a check, when none is under way. onEnded is called on another
    // thread when a read ends it, or when it may be polled for more; it is
    // quick and does not throw.
    virtual void start(std::function<void()> onEnded) = 0;
    // Never blocks: the rows once every read has ended, or given up at its
    // deadline.
    virtual std::optional<CheckRows> poll() = 0;
    // By when to poll again, when onEnded has not been called by then.
    virtual std::chrono::steady_clock::time_point pollBy() const = 0;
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
