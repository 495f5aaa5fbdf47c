// zrvtool check on a running program: checking a record of 5 lines, each a
// 3-step pointer chain to a value, against the floor of the process_vm_readv
// calls those lines take (3 pointers and the value each), made one by one to
// the same addresses; and checking a signature line whose pattern lies once
// at the end of a 64 MiB module the program maps, against reading those
// 64 MiB with process_vm_readv in 1 MiB blocks. The program is the tests'
// check target.
#include "checktarget.h"
#include "ratioreport.h"

#include "checkedgame.h"
#include "processmemory.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <cstdlib>

#include <fcntl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// errno is read here, so nothing that could change it may run between the failed call and this
// one.
[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The opened game's check as the tool and the window make it: handed to the
// game's worker, which reads, and waited for.
void check(benchmark::State &state, zrv::CheckedGame &game, const std::string &addresses)
{
    for (auto _ : state) {
        const zrv::CheckReport report = game.check(addresses);
        for (const zrv::LineCheck &line : report.lines) {
            if (!line.bytes)
                throw std::runtime_error(zrv::lineText(line));
        }
        benchmark::DoNotOptimize(report.lines.data());
    }
}

constexpr std::size_t kImage = std::size_t(64) << 20;
constexpr std::size_t kBlock = std::size_t(1) << 20;

void scanImage(benchmark::State &state, zrv::CheckedGame &game, const std::string &line)
{
    for (auto _ : state) {
        const zrv::CheckReport report = game.check(line);
        if (report.lines.size() != 1 || !report.lines[0].bytes)
            throw std::runtime_error(report.lines.empty() ? "no line" : zrv::lineText(report.lines[0]));
        benchmark::DoNotOptimize(report.lines.data());
    }
}

void floorImage(benchmark::State &state, std::uint32_t pid, std::uint64_t base)
{
    std::vector<unsigned char> copy(kImage, 1);
    for (auto _ : state) {
        for (std::size_t at = 0; at < kImage; at += kBlock) {
            iovec local{copy.data() + at, kBlock};
            iovec remote{reinterpret_cast<void *>(std::uintptr_t(base + at)), kBlock};
            if (::process_vm_readv(pid_t(pid), &local, 1, &remote, 1, 0) != ssize_t(kBlock))
                failSystem("process_vm_readv");
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

// A folder of its own for the target's image, removed with what is in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string name = "/tmp/zrv-bench-XXXXXX";
        if (!::mkdtemp(name.data()))
            failSystem("mkdtemp");
        m_path = name;
    }
    ~ScratchFolder()
    {
        ::unlink(image().c_str());
        ::rmdir(m_path.c_str());
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    std::string image() const { return m_path + "/scanned.bin"; }

private:
    std::string m_path;
};

} // namespace

int main(int argc, char **argv)
{
    try {
        const zrvbench::CheckTarget target(ZRV_CHECK_TARGET);
        const std::string addresses = zrvbench::checkRecord(target);
        const std::shared_ptr<zrv::ProcessMemory> process = target.open();
        zrv::CheckedGame game(process, target.pid());
        const zrv::CheckReport once = game.check(addresses);
        if (once.lines.size() != zrvbench::kCheckLines)
            throw std::runtime_error("the record has " + std::to_string(once.lines.size()) + " address lines");
        const std::vector<zrvbench::Read> reads = zrvbench::chainReads(process, addresses, target.pid());
        const std::uint32_t pid = target.pid();
        benchmark::RegisterBenchmark("check/5_lines", [&](benchmark::State &s) { check(s, game, addresses); })
            ->MinTime(0.2);
        benchmark::RegisterBenchmark("process_vm_readv/20", [&](benchmark::State &s) { zrvbench::floorReads(s, reads, pid); })
            ->MinTime(0.2);

        const ScratchFolder folder;
        const zrvbench::CheckTarget imaged(ZRV_CHECK_TARGET, folder.image());
        const std::shared_ptr<zrv::ProcessMemory> imageMemory = imaged.open();
        const auto module = imageMemory->module("scanned.bin");
        if (!module)
            throw std::runtime_error("the target's image is not mapped");
        zrv::CheckedGame imageGame(imageMemory, imaged.pid());
        const std::string signature = imaged.line("image");
        const std::uint32_t imagePid = imaged.pid();
        const std::uint64_t imageBase = module->base;
        benchmark::RegisterBenchmark("check/signature_in_64MiB", [&](benchmark::State &s) { scanImage(s, imageGame, signature); })
            ->MinTime(0.5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("process_vm_readv_1MiB/64MiB", [&](benchmark::State &s) { floorImage(s, imagePid, imageBase); })
            ->MinTime(0.5)
            ->Unit(benchmark::kMillisecond);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 9, report);
        std::printf("\n");
        // Under --benchmark_filter only the ratios whose two sides ran.
        bool pass = true;
        const auto ratio = [&](const std::string &what, const char *measured, const char *floor, double scale,
                               const char *unit) {
            if (report.ran(measured) && report.ran(floor))
                pass = zrvbench::printRatio(what, {report.seconds(measured), scale, unit},
                                            {report.seconds(floor), scale, unit}, 1.5)
                       && pass;
        };
        ratio("Companion tool, check of a 5-line record with 3-step chains, time / the same 20 process_vm_readv calls",
              "check/5_lines", "process_vm_readv/20", 1e-6, "us");
        ratio("Companion tool, check of a signature in a running program's 64 MiB module, time / process_vm_readv of the 64 MiB in 1 MiB blocks",
              "check/signature_in_64MiB", "process_vm_readv_1MiB/64MiB", 1e-3, "ms");
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_check: %s\n", e.what());
        return 2;
    }
}
