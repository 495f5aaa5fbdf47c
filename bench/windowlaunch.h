// Starting a program until its first top-level window is on an X display,
// as the window benchmarks do it: each launch is forked from here, timed from
// fork() to the server mapping its first top-level window that is not
// override-redirect, left to settle,
// then killed, with its peak resident memory taken from what the kernel kept
// of it.
#pragma once

#include "ratioreport.h"
#include "scratchdir.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace zrvbench {

struct Launch {
    double seconds; // from fork() to the window mapped
    double peakKiB; // ru_maxrss of the whole process
    XWindowAttributes window; // as it is when the program is killed
};

// The display named by DISPLAY, watched for windows mapped on its root.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts argv in dir with its output discarded and waits for its first
    // top-level map.
    Launch run(const std::string &dir, const std::vector<std::string> &argv);

private:
    using Clock = std::chrono::steady_clock;
    Window waitForMap(int child);
    void drain(Clock::time_point deadline);
    void pollConnection(Clock::time_point deadline);

    ::Display *m_display;
};

// A directory holding a one-record data file for the program to start on.
class DataDir {
public:
    DataDir();
    std::string path() const { return m_dir.path().string(); }

private:
    zrvtest::ScratchDir m_dir;
};

// The body of a benchmark that starts argv once per iteration, with the time
// to its window as the iteration's time and its peak memory as peak_KiB.
void launch(benchmark::State &state, XServer &display, const std::string &dir, const std::vector<std::string> &argv);

// Registers name as one launch of argv per repetition, in milliseconds.
void addLaunch(const char *name, XServer &display, const DataDir &data, const std::vector<std::string> &argv);

// Prints the ratios of name's median time to its window and peak memory to
// against's, each against its target (0: for information), and returns
// whether both are met; a benchmark that did not run is said so and passes.
bool printLaunchRatios(const RatioReport &report, const std::string &what, const char *name, const char *against,
                       double timeTarget, double memoryTarget);

} // namespace zrvbench
