// What one move through the data file costs against the bare system calls it
// needs, and whether start-up grows with the file. The figures come out as
// ratios measured side by side in one run, since timings on one machine drift
// from run to run.
#include "moves.h"
#include "nosyncfilesystem.h"
#include "ratioreport.h"

#include "scratchdir.h"

#include "recordcursor.h"
#include "posixfilesystem.h"
#include "recordfile.h"
#include "zapis.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <malloc.h>

// Heap use of the whole program, so a start-up's allocations can be counted.
// The replaced operator new takes its memory from malloc, so free is the match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::int64_t> g_heapAllocated{0};
std::atomic<std::int64_t> g_heapFreed{0};
} // namespace

void *operator new(std::size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    g_heapAllocated.fetch_add(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void *operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void *p) noexcept
{
    if (!p)
        return;
    g_heapFreed.fetch_add(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void *p) noexcept { ::operator delete(p); }
void operator delete(void *p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void *p, std::size_t) noexcept { ::operator delete(p); }

namespace {

constexpr std::int64_t kLargeRecords = 1'000'000;

// A 1-record and a 1,000,000-record data file, both named as the program names
// its own, fully written and on disk; removed with their directory at the end.
class DataFiles {
public:
    DataFiles() : m_small(create("small", 1)), m_large(create("large", kLargeRecords)) {}

    const std::string &small() const { return m_small; }
    const std::string &large() const { return m_large; }

private:
    std::string create(const std::string &sub, std::int64_t records)
    {
        std::filesystem::create_directory(m_dir.path() / sub);
        const std::string name = (m_dir.path() / sub / zrv::kDataFileName).string();
        zrvbench::writeDataFile(name, records);
        return name;
    }

    zrvtest::ScratchDir m_dir;
    std::string m_small;
    std::string m_large;
};

using zrvbench::MemoryView;
using zrvbench::QuietServices;
using zrvbench::Walk;

// The floor of a move, a stat of the name, one pwrite and one pread, with or
// without the flush between.
void floorMove(benchmark::State &state, const std::string &name, bool flush)
{
    std::optional<zrvbench::FloorMoves> floor;
    try {
        floor.emplace(name, flush);
    } catch (const std::system_error &e) {
        state.SkipWithError(e.what());
        return;
    }
    Walk walk(kLargeRecords);
    for (auto _ : state) {
        if (!floor->move(walk)) {
            state.SkipWithError("system call failed");
            break;
        }
        benchmark::DoNotOptimize(floor->lastRead());
    }
}

// The same walk through the real cursor.
void cursorMove(benchmark::State &state, const std::string &name, zrv::FileSystem &fs)
{
    MemoryView view;
    QuietServices services;
    zrv::RecordCursor cursor(view, services, fs, name);
    if (!cursor.startUp()) {
        state.SkipWithError(services.message.c_str());
        return;
    }
    if (cursor.lastRecord() != kLargeRecords) {
        state.SkipWithError("unexpected record count");
        return;
    }
    Walk walk(kLargeRecords);
    for (auto _ : state)
        zrvbench::cursorMove(cursor, walk);
    if (!services.message.empty() || cursor.currentRecord() != walk.current()) {
        state.SkipWithError(services.message.empty() ? "the cursor lost its place" : services.message.c_str());
        return;
    }
    // Leaves as the program does, so that nothing it keeps beside the file
    // while it runs (the save journal) is there for the next benchmark.
    cursor.exitProgram();
    if (!services.message.empty())
        state.SkipWithError(services.message.c_str());
}

// Start-up alone, as the program does it before the window shows: open, lock,
// count, read and show record 1. Only that is timed; closing again is not.
void startUp(benchmark::State &state, const std::string &name)
{
    QuietServices services;
    zrv::PosixFileSystem fs;
    // A fresh window each time, as each start of the program has.
    std::optional<MemoryView> view;
    std::optional<zrv::RecordCursor> cursor;
    std::int64_t allocated = 0;
    std::int64_t held = 0;
    for (auto _ : state) {
        view.emplace();
        const std::int64_t allocatedBefore = g_heapAllocated.load(std::memory_order_relaxed);
        const std::int64_t freedBefore = g_heapFreed.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        cursor.emplace(*view, services, fs, name);
        const bool started = cursor->startUp();
        const auto stop = std::chrono::steady_clock::now();
        const std::int64_t allocatedNow = g_heapAllocated.load(std::memory_order_relaxed) - allocatedBefore;
        allocated += allocatedNow;
        held += allocatedNow - (g_heapFreed.load(std::memory_order_relaxed) - freedBefore);
        cursor.reset();
        view.reset();
        if (!started) {
            state.SkipWithError(services.message.c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    // Heap bytes one start-up allocates, and those still held once it is done.
    state.counters["heap"] = benchmark::Counter(double(allocated), benchmark::Counter::kAvgIterations);
    state.counters["held"] = benchmark::Counter(double(held), benchmark::Counter::kAvgIterations);
}

constexpr double kMicro = 1e-6;

} // namespace

int main(int argc, char **argv)
{
    try {
        const DataFiles files;
        zrv::PosixFileSystem syncing;
        zrvbench::NoSyncFileSystem notSyncing;

        const auto add = [](const char *name, auto fn) {
            return benchmark::RegisterBenchmark(name, fn)->MinTime(0.05)->Unit(benchmark::kMicrosecond);
        };
        add("move/floor", [&](benchmark::State &s) { floorMove(s, files.large(), false); });
        add("move/cursor", [&](benchmark::State &s) { cursorMove(s, files.large(), notSyncing); });
        add("move+flush/floor", [&](benchmark::State &s) { floorMove(s, files.large(), true); })->MinTime(0.2);
        add("move+flush/cursor", [&](benchmark::State &s) { cursorMove(s, files.large(), syncing); })->MinTime(0.2);
        add("startup/1", [&](benchmark::State &s) { startUp(s, files.small()); })->UseManualTime();
        add("startup/1000000", [&](benchmark::State &s) { startUp(s, files.large()); })->UseManualTime();

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 15, report);

        bool pass = true;
        const auto ratio = [&](const std::string &what, auto measured, auto floor, double target) {
            try {
                pass = zrvbench::printRatio(what, measured(), floor(), target) && pass;
            } catch (const std::out_of_range &) {
                std::printf("%s: not measured in this run\n", what.c_str());
            }
        };
        const auto time = [&](const char *name) {
            return [&report, name] { return zrvbench::Quantity{report.seconds(name), kMicro, "us"}; };
        };
        const auto bytes = [&](const char *name, const char *counter) {
            return [&report, name, counter] { return zrvbench::Quantity{report.counter(name, counter), 1, "B"}; };
        };
        std::printf("\n");
        // For information: the ratio moves with what a system call costs on
        // the machine. The move's target is bench_instructions' count.
        ratio("One move without the flush, cursor / floor", time("move/cursor"), time("move/floor"), 0);
        ratio("One move with the flush, cursor / floor", time("move+flush/cursor"), time("move+flush/floor"), 0);
        ratio("Start-up time, 1,000,000 records / 1 record", time("startup/1000000"), time("startup/1"), 1.1);
        ratio("Start-up heap allocated, 1,000,000 records / 1 record", bytes("startup/1000000", "heap"),
              bytes("startup/1", "heap"), 1.0);
        ratio("Start-up heap held, 1,000,000 records / 1 record", bytes("startup/1000000", "held"),
              bytes("startup/1", "held"), 1.0);
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_record: %s\n", e.what());
        return 2;
    }
}
