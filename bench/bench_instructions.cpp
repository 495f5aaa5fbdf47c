// The instructions one move through the record cursor costs the program
// itself, counted by callgrind, which counts the same on any machine: the
// walk bench_record times (save the record on screen, read the next), through
// the real cursor and the real data file with its flush to disk, less the same
// walk as a bare stat of the name (each save checks that the name still leads
// to the file held), pwrite, fdatasync and pread. Callgrind sees no
// instruction of the kernel, so the system calls' own cost is left out on
// both sides; the
// floor takes away their libc wrappers too, once a move. What is left is the
// program's own work, the save journal's included: its encoding, and the
// wrappers of the journal's extra calls on the records that straddle a page.
//
// Each side runs twice under callgrind, counting only its walk, for
// kShortWalk and for kShortWalk + kCountedMoves moves; the difference is the
// cost of kCountedMoves moves alone, without anything that happens once (the
// dynamic linker binding a function at its first call, say). kCountedMoves is
// 4096 moves, 4096 records of 175 bytes: exactly 175 pages, so the share of
// records that straddle a page is the same as over the whole file.
//
// To see where the instructions go:
//   valgrind --tool=callgrind --instr-atstart=no build/bench/bench_instructions --walk cursor 4352
//   callgrind_annotate --inclusive=yes callgrind.out.PID
#include "moves.h"

#include "scratchdir.h"

#include "posixfilesystem.h"
#include "recordcursor.h"

#include <valgrind/callgrind.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kShortWalk = 256;
constexpr std::int64_t kCountedMoves = 4096;
constexpr double kTarget = 1500;

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The walk itself, run under callgrind with the instrumentation off until
// here, on a file with a record more than the walk reaches. Returns the exit status.
int walk(const std::string &side, std::int64_t moves)
{
    const zrvtest::ScratchDir dir;
    const std::string name = dir.file();
    zrvbench::writeDataFile(name, moves + 1);
    zrvbench::Walk walk(moves + 1);
    if (side == "floor") {
        zrvbench::FloorMoves floor(name, true);
        CALLGRIND_START_INSTRUMENTATION;
        bool done = true;
        for (std::int64_t i = 0; i < moves && done; ++i)
            done = floor.move(walk);
        CALLGRIND_STOP_INSTRUMENTATION;
        if (!done)
            failSystem("the floor's walk");
        return 0;
    }
    if (side != "cursor")
        throw std::invalid_argument("no such walk: " + side);
    zrvbench::MemoryView view;
    zrvbench::QuietServices services;
    zrv::PosixFileSystem fs;
    zrv::RecordCursor cursor(view, services, fs, name);
    if (cursor.startUp()) {
        CALLGRIND_START_INSTRUMENTATION;
        for (std::int64_t i = 0; i < moves; ++i)
            zrvbench::cursorMove(cursor, walk);
        CALLGRIND_STOP_INSTRUMENTATION;
    }
    if (services.message.empty() && cursor.currentRecord() != walk.current())
        services.message = "the cursor lost its place";
    if (services.message.empty())
        cursor.exitProgram();
    if (!services.message.empty())
        throw std::runtime_error(services.message);
    return 0;
}

// Instructions callgrind counted in a walk of moves on side, run in a process of its own.
std::uint64_t countedWalk(const std::string &self, const std::string &dir, const std::string &side,
                          std::int64_t moves)
{
    const std::string out = dir + "/callgrind." + side + "." + std::to_string(moves);
    std::vector<std::string> argv{"valgrind",           "--tool=callgrind", "--instr-atstart=no",
                                  "--callgrind-out-file=" + out, "--quiet", self, "--walk", side,
                                  std::to_string(moves)};
    std::vector<char *> args;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        failSystem("fork");
    if (child == 0) {
        ::execvp(args[0], args.data());
        std::fprintf(stderr, "bench_instructions: valgrind: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        failSystem("waitpid");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the " + side + " walk under callgrind failed (status " + std::to_string(status) + ")");
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("totals:", 0) == 0)
            return std::stoull(line.substr(7));
    }
    throw std::runtime_error("no totals in " + out);
}

double perMove(const std::string &self, const std::string &dir, const std::string &side)
{
    const std::uint64_t shortWalk = countedWalk(self, dir, side, kShortWalk);
    const std::uint64_t longWalk = countedWalk(self, dir, side, kShortWalk + kCountedMoves);
    return (double(longWalk) - double(shortWalk)) / double(kCountedMoves);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--walk") == 0)
            return walk(argv[2], std::stoll(argv[3]));
        if (argc != 1) {
            std::fprintf(stderr, "usage: bench_instructions\n");
            return 2;
        }
        const zrvtest::ScratchDir dir;
        const std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
        const std::string exe = std::filesystem::read_symlink(self).string();
        const double cursor = perMove(exe, dir.path().string(), "cursor");
        const double floor = perMove(exe, dir.path().string(), "floor");
        const double own = cursor - floor;
        const bool pass = own <= kTarget;
        std::printf("Per move over %lld moves: through the cursor %.0f instructions, the floor's stat, "
                    "pwrite, fdatasync and pread %.0f\n\n",
                    static_cast<long long>(kCountedMoves),
                    cursor, floor);
        std::printf("One move, the program's own instructions, cursor - floor: %.0f - %.0f = %.0f (target <= %.0f) %s\n",
                    cursor, floor, own, kTarget, pass ? "PASS" : "FAIL");
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_instructions: %s\n", e.what());
        return 2;
    }
}
