// Find on a 1,000,000-record data file, the text held by the last record only,
// from record 1, against the floor of reading the same file once with one
// pread per 1 MiB block. Both read the file from the page cache, measured side
// by side in one run. The search's save of the record it leaves is made
// without the flush to disk (NoSyncFileSystem), which is not the search's cost.
#include "moves.h"
#include "nosyncfilesystem.h"
#include "ratioreport.h"

#include "scratchdir.h"

#include "recordcursor.h"
#include "recordfile.h"
#include "zapis.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kRecords = 1'000'000;
// Every record holds "Quake Arena"; so every record is a candidate for this
// text until its last word.
constexpr char16_t kText[] = u"quake arena iv";

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The sample record a million times, the last one "Quake Arena IV".
std::string makeFile(const zrvtest::ScratchDir &dir)
{
    const std::string name = dir.file();
    zrvbench::writeDataFile(name, kRecords);
    zrv::Zapis last = zrvbench::sampleRecord();
    last.assign(zrv::Field::Ime, u"Quake Arena IV");
    const auto bytes = last.toBytes();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        failSystem("open " + name);
    const off_t at = off_t(kRecords - 1) * off_t(zrv::Zapis::Size);
    if (::pwrite(fd, bytes.data(), bytes.size(), at) != ssize_t(bytes.size()) || ::fsync(fd) != 0 || ::close(fd) != 0)
        failSystem("pwrite " + name);
    return name;
}

void readOnce(benchmark::State &state, const std::string &name)
{
    std::vector<std::byte> block(std::size_t(1) << 20);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failSystem("open " + name);
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (off_t at = 0;; at += off_t(block.size())) {
            const ssize_t got = ::pread(fd, block.data(), block.size(), at);
            if (got < 0)
                failSystem("pread " + name);
            if (got == 0)
                break;
            total += std::uint64_t(got);
        }
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    ::close(fd);
}

void findLast(benchmark::State &state, const std::string &name)
{
    zrvbench::NoSyncFileSystem fs;
    zrvbench::MemoryView view;
    zrvbench::QuietServices services;
    zrv::RecordCursor cursor(view, services, fs, name);
    if (!cursor.startUp())
        throw std::runtime_error(services.message);
    for (auto _ : state) {
        if (cursor.goToRecord(1) != zrv::RecordCursor::GoToResult::Shown)
            throw std::runtime_error("go to 1: " + services.message);
        const auto start = std::chrono::steady_clock::now();
        const auto result = cursor.findNext(kText);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result != zrv::RecordCursor::FindResult::Shown || cursor.currentRecord() != kRecords)
            throw std::runtime_error("the last record was not found: " + services.message);
    }
    cursor.exitProgram();
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const zrvtest::ScratchDir dir;
        const std::string name = makeFile(dir);
        benchmark::RegisterBenchmark("read_1MiB_blocks/1000000", [&](benchmark::State &s) { readOnce(s, name); })
            ->MinTime(0.5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("find_last/1000000", [&](benchmark::State &s) { findLast(s, name); })
            ->MinTime(0.5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 9, report);
        std::printf("\n");
        const bool pass = zrvbench::printRatio(
            "Find, 1,000,000 records, text in the last only, time / reading the file once in 1 MiB preads",
            {report.seconds("find_last/1000000"), 1e-3, "ms"}, {report.seconds("read_1MiB_blocks/1000000"), 1e-3, "ms"},
            2.0);
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_find: %s\n", e.what());
        return 2;
    }
}
