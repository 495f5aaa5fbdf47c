// A running game opened for checks of address lines: the game's memory and
// one worker thread that makes a whole check's reads, so that a check costs
// the reads and two handoffs, not a thread per read. Every read still has a
// deadline that holds while the read is blocked in the system: a worker
// whose read has not answered within the limit is left to itself, the line
// is reported as not answered at that step, and the lines after it are
// checked on a new worker. A record's lines are parsed once (prepare) for
// the checks made of them again and again, and a check can be started and
// its report taken later, so that a window's thread never waits on a read.
#pragma once

#include "addresscheck.h"
#include "processmemory.h"

#include <chrono>
#include <cstdint>
#include <functional>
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

// A record's address lines parsed for checks: made once, checked as often as
// wanted, by any game. Copies share the one parse.
class PreparedCheck {
public:
    PreparedCheck(); // no lines
    struct Lines;    // the lines with an address and the report's skeleton

private:
    friend class CheckedGame;
    std::shared_ptr<const Lines> m_lines;
};

class CheckedGame {
public:
    // Whether the game's process has ended, asked on the worker, within the
    // read limit, when no line of a check read a value.
    using EndedTest = std::function<bool()>;

    // memory is shared with workers that were left in a read, which may
    // outlive this. Without ended, a check tells an ended game only by its
    // reads' outcomes.
    CheckedGame(std::shared_ptr<ProcessMemory> memory, std::uint32_t pid,
                std::chrono::milliseconds readLimit = kReadLimit, EndedTest ended = {});
    // Ends the worker when it is idle; one left in a read, or busy with a
    // check never taken, is left to end by itself (and counted until then).
    ~CheckedGame();
    CheckedGame(const CheckedGame &) = delete;
    CheckedGame &operator=(const CheckedGame &) = delete;

    // The address lines of addresses (a record's addresses as UTF-8, lines
    // between CR LF), parsed for check and start.
    static PreparedCheck prepare(std::string_view addresses);

    // Checks the address lines of addresses. Blocks its caller, for at most
    // the check's time limit and one read limit more per line that does not
    // answer: start, then poll until the report comes. Called from one
    // thread at a time, whichever; as are start and poll.
    CheckReport check(std::string_view addresses, const CheckOptions &options = {});
    CheckReport check(const PreparedCheck &prepared, const CheckOptions &options = {});

    // Called on a worker, once for each of a check's runs of lines that ends
    // (a read left unanswered ends none); it must be quick and not throw.
    using Ended = std::function<void()>;

    // Starts a check of prepared, when none is under way, and returns at
    // once; onEnded may be empty.
    void start(const PreparedCheck &prepared, const CheckOptions &options = {}, Ended onEnded = {});
    // Never blocks: the report of the check started, once every line has
    // ended. A read under way past its read limit is given up here: its line
    // is not answered, and the lines after it start on a new worker.
    std::optional<CheckReport> poll();
    // By when poll has a read to give up, when the check has not ended by
    // then: the deadline of the read under way, or a read limit from now.
    std::chrono::steady_clock::time_point pollBy() const;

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
    struct Pending; // the check started and not yet polled to its end

    // Hands job to the worker, made first when there is none.
    void hand(const std::shared_ptr<Job> &job);
    // Gives up on the worker when its read has passed the read limit: what
    // it was left in.
    std::optional<Unanswered> leaveOverdue();
    // Waits until job ends or the read under way passes its limit.
    void await(const Job &job);
    // Hands job to the worker and waits for it; what it was left in, when it was.
    std::optional<Unanswered> run(const std::shared_ptr<Job> &job);
    // Hands the pending check's lines from next on to the worker.
    void handNext();
    // Starts a check of prepared whose report begins as report.
    void begin(const PreparedCheck &prepared, CheckReport report, const CheckOptions &options, Ended onEnded);
    // Polls for the check started until its report comes.
    CheckReport finish();

    std::shared_ptr<ProcessMemory> m_memory;
    std::uint32_t m_pid;
    std::chrono::milliseconds m_readLimit;
    EndedTest m_ended;
    std::shared_ptr<Worker> m_worker; // null until the first check, and after one was left
    std::unique_ptr<Pending> m_pending;
};

} // namespace zrv
