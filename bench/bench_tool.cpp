// zrvtool on a 1,000,000-record file against a 1,000-record one: the peak
// resident memory of list, export, import and merge, each run as a process of
// its own; and the time export takes against the floor of iconv reading the
// same file and writing it converted to UTF-8. Output goes to /dev/null.
#include "ratioreport.h"

#include "scratchdir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The ratios at the end look benchmarks up by names spelled out with 1000 and 1000000, so changing
// either count means changing those names too.
constexpr int kSmall = 1000;
constexpr int kLarge = 1000000;

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

struct Run {
    double seconds;
    double peakBytes;
};

// Runs argv in dir with standard output into out, and waits for it.
Run run(const std::string &dir, const std::vector<std::string> &argv, const std::string &out = "/dev/null")
{
    // The pointers lead into argv's own strings, which outlive the call. The list is ready before
    // the fork, so the child has little left to do.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The clock starts before the fork, so the time covers process creation and program loading as
    // well as the work.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        failSystem("fork");
    // The output is opened before chdir, so a relative out is taken from the parent's directory,
    // not from dir. The child leaves by _exit, which does not flush stdio buffers copied from the
    // parent. Status 126 means the set-up failed, 127 that the program could not be started.
    if (child == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || ::dup2(o, 1) < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest child so
    // far, and a small run after a large one would show the large one's peak.
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child)
        failSystem("wait4");
    const auto stop = std::chrono::steady_clock::now();
    // The message carries the raw wait status, not the exit code: exit code 127 shows as 32512,
    // which is 127 * 256. It also reads argv[1], so a command needs at least one argument.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed with status " + std::to_string(status));
    // Linux gives ru_maxrss in kilobytes, hence the factor 1024.
    return {std::chrono::duration<double>(stop - start).count(), double(usage.ru_maxrss) * 1024};
}

// The data files and their JSON exports, written a record at a time so that
// this process stays small: a child's peak counts what it was forked with.
class Files {
public:
    Files()
    {
        for (int count : {kSmall, kLarge}) {
            std::FILE *file = std::fopen(dataFile(count).c_str(), "wb");
            if (!file)
                failSystem(dataFile(count));
            for (int i = 0; i < count; ++i) {
                // The field widths 30 + 30 + 15 + 100 make 175 bytes, and snprintf adds a
                // terminating null. The widths only pad, never cut, so each text must fit its
                // field; the longest last field here is 32 characters.
                char record[176];
                std::snprintf(record, sizeof record, "%-30s%-30s%-15s%-100s", ("Game " + std::to_string(i)).c_str(),
                              i % 3 ? "" : "Caf\xE9 \x80", std::to_string(i % 1000).c_str(),
                              ("0x" + std::to_string(0x401000 + i) + " health\r\n0x" + std::to_string(0x402000 + i)
                               + " ammo")
                                  .c_str());
                // The null is left out, so records follow each other without a separator and 1,000
                // of them take 175,000 bytes.
                if (std::fwrite(record, 1, 175, file) != 175)
                    failSystem(dataFile(count));
            }
            // Buffered data may reach the disk only here, so a full disk can first show up as a
            // failing fclose.
            if (std::fclose(file) != 0)
                failSystem(dataFile(count));
            // The import benchmarks read these exports, made by the tool itself from the same
            // records.
            run(path(), {ZRVTOOL_EXE, "export", dataFile(count)}, jsonFile(count));
        }
    }

    std::string path() const { return zrvtest::utf8Of(m_dir.path()); }
    std::string dataFile(int count) const { return m_dir.file(std::to_string(count) + ".dll"); }
    std::string jsonFile(int count) const { return m_dir.file(std::to_string(count) + ".json"); }
    std::string output() const { return m_dir.file("out.dll"); }

private:
    zrvtest::ScratchDir m_dir;
};

void measure(benchmark::State &state, const Files &files, const std::vector<std::string> &args, bool writes)
{
    double peak = 0;
    for (auto _ : state) {
        // Each writing run starts without an output file. The removal lies outside the time run
        // measures, and a missing file is no error.
        if (writes)
            std::filesystem::remove(files.output());
        const Run r = run(files.path(), args);
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.peakBytes);
    }
    state.counters["peak"] = peak;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Files files;
        struct Command {
            const char *name;
            bool writes;
            std::vector<std::string> (*args)(const Files &, int);
        };
        const Command commands[] = {
            {"list", false, [](const Files &f, int n) { return std::vector<std::string>{"list", f.dataFile(n)}; }},
            {"export", false, [](const Files &f, int n) { return std::vector<std::string>{"export", f.dataFile(n)}; }},
            {"import", true,
             [](const Files &f, int n) { return std::vector<std::string>{"import", f.jsonFile(n), "-o", f.output()}; }},
            {"merge", true,
             [](const Files &f, int n) {
                 // The second input stays at 1,000 records for both sizes, so only the first one
                 // grows.
                 return std::vector<std::string>{"merge", f.dataFile(n), f.dataFile(kSmall), "-o", f.output()};
             }},
        };
        for (const Command &c : commands) {
            for (int count : {kSmall, kLarge}) {
                std::vector<std::string> args = c.args(files, count);
                args.insert(args.begin(), ZRVTOOL_EXE);
                const bool writes = c.writes;
                // The benchmark runs long after this loop turn, so args and writes are copied into
                // the lambda; files lives until the end of the try block and is held by reference.
                benchmark::RegisterBenchmark((std::string(c.name) + "/" + std::to_string(count)).c_str(),
                                             [&files, args, writes](benchmark::State &s) { measure(s, files, args, writes); })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
        benchmark::RegisterBenchmark("iconv/1000000",
                                     [&files](benchmark::State &s) {
                                         measure(s, files, {"iconv", "-f", "CP1252", "-t", "UTF-8", files.dataFile(kLarge)},
                                                 false);
                                     })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 3, report);

        bool pass = true;
        // printRatio stands left of &&, so a ratio is still printed after an earlier one has
        // missed its target.
        const auto ratio = [&](const std::string &what, zrvbench::Quantity measured, zrvbench::Quantity floor, double target) {
            pass = zrvbench::printRatio(what, measured, floor, target) && pass;
        };
        const auto peak = [&](const std::string &name) {
            return zrvbench::Quantity{report.counter(name, "peak"), 1024 * 1024, "MiB"};
        };
        std::printf("\n");
        for (const Command &c : commands) {
            // merge holds an index of the records it has written, which grows with them.
            const std::string name = c.name;
            // With 1.5, a command peaking at 10 MiB on the small file may reach 15 MiB on the
            // large one. Merge gets 0, the value for figures without a limit.
            ratio("Companion tool, " + name + ", peak memory, 1,000,000 records / 1,000 records", peak(name + "/1000000"),
                  peak(name + "/1000"), name == "merge" ? 0 : 1.5);
        }
        ratio("Companion tool, export of 1,000,000 records, time / iconv converting the same file",
              {report.seconds("export/1000000"), 1, "s"}, {report.seconds("iconv/1000000"), 1, "s"}, 2.0);
        // Exit status 1 means a target was missed, 2 that an exception stopped the run.
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_tool: %s\n", e.what());
        return 2;
    }
}
