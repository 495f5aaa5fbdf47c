// A running game opened for checks of address lines: the game's memory and
// one worker thread that makes a whole check's reads, so that a check costs
// the reads and two handoffs, not a thread per read. Every read still has a
// deadline that holds while the read is blocked in the system: a worker
// whose read has not answered within the limit is left to itself, the line
// is reported as not answered at that step, and the lines after it are
// checked on a new worker.
#pragma once

#include "addresscheck.h"
#include "processmemory.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pattern.h"

namespace zrv {

// A module's image as the process has it mapped, read for a scan: its
// readable parts, each read whole or in the runs of blocks that could be.
struct ModuleImage {
    std::optional<LoadedModule> loaded;           // none when the module is not loaded
    std::uint64_t size = 0;                       // from its base to the end of its last part
    std::vector<std::vector<std::uint8_t>> bytes; // what parts point into
    std::vector<ImagePart> parts;                 // at their offsets from the module's base
    std::optional<CheckError> error;              // why it was not read whole
    bool refused = false;                         // a read of it was refused by the system

    ModuleImage() = default;
    ModuleImage(ModuleImage &&) = default;
    ModuleImage &operator=(ModuleImage &&) = default;
};

// How long one read of the game may take, as the tool and the window give it.
inline constexpr std::chrono::milliseconds kReadLimit{1000};

class CheckedGame {
public:
    // memory is shared with workers that were left in a read, which may
    // outlive this.
    CheckedGame(std::shared_ptr<ProcessMemory> memory, std::uint32_t pid,
                std::chrono::milliseconds readLimit = kReadLimit);
    // Ends the worker when it is idle; one left in a read is left.
    ~CheckedGame();
    CheckedGame(const CheckedGame &) = delete;
    CheckedGame &operator=(const CheckedGame &) = delete;

    // Checks the address lines of addresses (a record's addresses as UTF-8,
    // lines between CR LF). Blocks its caller, for at most the check's time
    // limit and one read limit more per line that does not answer. Called
    // from one thread at a time, whichever.
    CheckReport check(std::string_view addresses, const CheckOptions &options = {});

    // The image of module, for making signatures from, read as a check
    // reads: every block within the read limit, the whole within the time
    // limit.
    ModuleImage image(std::string_view module, const CheckOptions &options = {});

    std::uint32_t pid() const { return m_pid; }
    // The width of the game's pointers, 4 or 8.
    unsigned pointerSize() const { return m_memory->pointerSize(); }
    std::chrono::milliseconds readLimit() const { return m_readLimit; }

    // Whether a worker, of any CheckedGame, is still blocked in a read: then
    // the program should end with _Exit, as work done at exit that stops
    // every thread (LeakSanitizer's) waits for ever on one blocked there.
    static bool workersLeftRunning();

    struct Worker; // what a worker thread and its game share
    struct Job;    // what a worker is given to do

private:
    struct Unanswered;
    // Hands job to the worker, made first when there is none, and waits for
    // it; what it was left in, when it was.
    std::optional<Unanswered> run(const std::shared_ptr<Job> &job);

    std::shared_ptr<ProcessMemory> m_memory;
    std::uint32_t m_pid;
    std::chrono::milliseconds m_readLimit;
    std::shared_ptr<Worker> m_worker; // null until the first check, and after one was left
};

} // namespace zrv
