// Side-by-side figures from one benchmark run: keeps the median of every
// benchmark's repetitions as the console reporter prints them, then prints
// ratios of those medians against their targets, one line each.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace zrvbench {

class RatioReport : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;

    // The median over the repetitions of the benchmark registered as name:
    // real time per iteration in seconds, or the value of one of its counters.
    // Throws std::out_of_range when the benchmark did not run.
    double seconds(const std::string &name) const;
    double counter(const std::string &name, const std::string &counter) const;
    // Whether the benchmark registered as name ran, as it may not under
    // --benchmark_filter.
    bool ran(const std::string &name) const { return m_medians.contains(name); }

private:
    std::map<std::string, Run> m_medians;
};

struct Quantity {
    double value;
    double scale;     // value / scale is what is printed ...
    const char *unit; // ... followed by this
};

// Prints "what: measured / floor = R x (target <= T x) PASS|FAIL" and returns
// whether R <= target; a target of 0 prints "(no target)" and passes.
bool printRatio(const std::string &what, Quantity measured, Quantity floor, double target);

// Runs every registered benchmark with repetitions in random interleaved
// order, unless the command line says otherwise, reporting to report.
void runInterleaved(int argc, char **argv, int repetitions, RatioReport &report);

} // namespace zrvbench
