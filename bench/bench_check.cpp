// zrvtool check on a running program: checking a record of 5 lines, each a
// 3-step pointer chain to a value, against the floor of the process_vm_readv
// calls those lines take (3 pointers and the value each), made one by one to
// the same addresses. The program is the tests' check target.
#include "checktarget.h"
#include "ratioreport.h"

#include "checkedgame.h"
#include "processmemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    try {
        const zrvbench::CheckTarget target(ZRV_CHECK_TARGET);
        const std::string addresses = zrvbench::checkRecord(target);
        zrv::ProcessOpening opening = zrv::openProcessMemory(target.pid());
        if (!opening.memory)
            throw std::runtime_error(opening.error.message);
        const std::shared_ptr<zrv::ProcessMemory> process = std::move(opening.memory);
        zrv::CheckedGame game(process, target.pid());
        const zrv::CheckReport once = game.check(addresses);
        if (once.lines.size() != zrvbench::kCheckLines)
            throw std::runtime_error("the record has " + std::to_string(once.lines.size()) + " address lines");
        // The floor is the reads the chains need, the pointers and the
        // values, not whatever else the check reads (a module's header).
        const std::vector<zrvbench::Read> reads = zrvbench::chainReads(process, addresses, target.pid());
        const std::uint32_t pid = target.pid();
        benchmark::RegisterBenchmark("check/5_lines", [&](benchmark::State &s) { check(s, game, addresses); })
            ->MinTime(0.2);
        benchmark::RegisterBenchmark("process_vm_readv/20", [&](benchmark::State &s) { zrvbench::floorReads(s, reads, pid); })
            ->MinTime(0.2);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 9, report);
        std::printf("\n");
        const bool pass = zrvbench::printRatio(
            "Companion tool, check of a 5-line record with 3-step chains, time / the same 20 process_vm_readv calls",
            {report.seconds("check/5_lines"), 1e-6, "us"}, {report.seconds("process_vm_readv/20"), 1e-6, "us"}, 1.5);
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_check: %s\n", e.what());
        return 2;
    }
}
