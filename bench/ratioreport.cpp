/*
 * Runs the registered benchmarks and compares their medians. runInterleaved() hands the reporter
 * to the library, which calls ReportRuns() as results come in; that call files the medians by
 * benchmark name. Only after the run can seconds() and counter() look them up, and printRatio()
 * turns two such values into one line and a verdict.
 */
#include "ratioreport.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace zrvbench {

namespace {

double secondsPerUnit(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond: return 1e-9;
    case benchmark::kMicrosecond: return 1e-6;
    case benchmark::kMillisecond: return 1e-3;
    case benchmark::kSecond: return 1;
    }
    return 1;
}

} // namespace

void RatioReport::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // Single repetitions and the other aggregates are passed over. The key is the bare
        // function name, without the suffixes the console shows.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
            m_medians.insert_or_assign(run.run_name.function_name, run);
    }
}

double RatioReport::seconds(const std::string &name) const
{
    const Run &run = m_medians.at(name);
    // The adjusted time is in the run's own unit: 250 in milliseconds becomes 0.25 s.
    return run.GetAdjustedRealTime() * secondsPerUnit(run.time_unit);
}

double RatioReport::counter(const std::string &name, const std::string &counter) const
{
    return m_medians.at(name).counters.at(counter).value;
}

bool printRatio(const std::string &what, Quantity measured, Quantity floor, double target)
{
    const double ratio = measured.value / floor.value;
    // The ratio is taken from the unscaled values, so both must be in the same base unit. 0.3 s
    // against 0.2 s gives 1.500x, which passes a target of 2 and fails one of 1.2.
    const bool pass = target <= 0 || ratio <= target;
    std::printf("%s: %.4g %s / %.4g %s = %.3fx ", what.c_str(), measured.value / measured.scale, measured.unit,
                floor.value / floor.scale, floor.unit, ratio);
    if (target > 0)
        std::printf("(target <= %.2fx) %s\n", target, pass ? "PASS" : "FAIL");
    else
        std::printf("(no target)\n");
    std::fflush(stdout);
    return pass;
}

void runInterleaved(int argc, char **argv, int repetitions, RatioReport &report)
{
    // Defaults first, so that flags on the command line override them.
    std::vector<std::string> defaults{
        "--benchmark_repetitions=" + std::to_string(repetitions),
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_display_aggregates_only=true",
    };
    // Holds pointers into defaults and argv, so both must outlive the calls below.
    std::vector<char *> args{argv[0]};
    for (std::string &flag : defaults)
        args.push_back(flag.data());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    // Taken before the closing null is added, as argc does not count it either.
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        throw std::invalid_argument("unknown argument");
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
}

} // namespace zrvbench
