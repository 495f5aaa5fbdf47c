/*
 * Measures how long a program takes to show a window and how much memory it needs, by really
 * starting it. addLaunch() registers a benchmark whose body calls XServer::run(), which forks the
 * program, waits for its window through the X connection, lets it settle, kills it and collects
 * its memory use. Time and memory pass into the benchmark state, from there into the report, and
 * printLaunchRatios() reads them back once the run is over. The launches share one X connection,
 * so events left from one are thrown away before the next.
 */
#include "windowlaunch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrvbench {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for the first paint to be done and the program to idle, so all
// are killed in the same state.
constexpr auto kSettle = std::chrono::milliseconds(300);
// The limit for one window to appear; waitForMap() throws once it has passed.
constexpr auto kGiveUp = std::chrono::seconds(20);

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

XServer::XServer() : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        throw std::runtime_error("no X display: set DISPLAY, or run bench/run");
    // SubstructureNotifyMask on the root makes the server report the mapping of the root's direct
    // children, which is what waitForMap() looks for.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    XSync(m_display, True);
}

XServer::~XServer()
{
    XCloseDisplay(m_display);
}

Launch XServer::run(const std::string &dir, const std::vector<std::string> &argv)
{
    XSync(m_display, True); // forget what earlier programs left behind
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    // Taken before fork(), so that process creation and program loading count in the measured
    // time.
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        failSystem("fork");
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        // The directory changes before execv(), so a relative program path is resolved from dir.
        // execv() does not search PATH. The child leaves through _exit(), which keeps it from
        // flushing stdio buffers copied from the parent or running the parent's exit handlers.
        if (::chdir(dir.c_str()) != 0 || null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
            ::_exit(126);
        ::execv(args[0], args.data());
        ::_exit(127);
    }

    Launch launch{};
    try {
        const Window mapped = waitForMap(child);
        // Read before settling starts, so the settling time is not part of the result.
        launch.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto settleUntil = Clock::now() + kSettle;
        // Each drain() waits 10 ms at most, so it takes many rounds to fill the 300 ms.
        while (Clock::now() < settleUntil)
            drain(settleUntil);
        // Once settled: under wine a window is mapped before its last move.
        if (!XGetWindowAttributes(m_display, mapped, &launch.window))
            throw std::runtime_error("the mapped window went away");
    } catch (...) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        throw;
    }
    if (::kill(child, SIGKILL) != 0)
        failSystem("kill");
    int status = 0;
    rusage usage{};
    // wait4() gives the usage of this one child; getrusage() with RUSAGE_CHILDREN would report the
    // largest of all children so far. The kill has to come first, or this would wait for the
    // program to end by itself.
    if (::wait4(child, &status, 0, &usage) != child)
        failSystem("wait4");
    launch.peakKiB = double(usage.ru_maxrss);
    return launch;
}

Window XServer::waitForMap(int child)
{
    const auto giveUp = Clock::now() + kGiveUp;
    for (;;) {
        // The queued events are read before the child's state is checked, so a program that mapped
        // its window and then ended at once still counts as having shown it.
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            // Override-redirect windows are never the program's own top-level
            // one: wine maps small ones of its own, now and then.
            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(m_display)
                && !event.xmap.override_redirect)
                return event.xmap.window;
        }
        int status = 0;
        // With WNOHANG this returns 0 while the child is still running, and the loop goes on.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done < 0)
            failSystem("waitpid");
        // The status is the raw wait status, not the exit code: on Linux, an exit with 127 after a
        // failed execv() is printed as 32512.
        if (done == child)
            throw std::runtime_error("the program ended before it showed a window (status " + std::to_string(status)
                                     + ")");
        if (Clock::now() > giveUp)
            throw std::runtime_error("no window within " + std::to_string(kGiveUp.count()) + " s");
        pollConnection(giveUp);
    }
}

// Reads and drops events until deadline.
void XServer::drain(Clock::time_point deadline)
{
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
    pollConnection(deadline);
}

void XServer::pollConnection(Clock::time_point deadline)
{
    // May be negative once the deadline has passed. The clamp turns 250 ms left into a wait of 10
    // and -3 into 0, since poll() would take a negative timeout as waiting without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
    // Short waits: the child is also watched for ending early.
    if (::poll(&fd, 1, int(std::clamp<long long>(left, 0, 10))) < 0 && errno != EINTR)
        failSystem("poll");
}

DataDir::DataDir()
{
    const std::string name = m_dir.file();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Blanks pad the fields to fixed widths: 19 complete the 11-character name to 30, and 83
    // complete the 17-character comment to 100. The record is 11 + 64 + 17 + 83 = 175 bytes.
    const std::string record = "Quake Arena" + std::string(19 + 30 + 15, ' ') + "0x0040A1C8 health"
                               + std::string(100 - 17, ' ');
    if (fd < 0 || ::write(fd, record.data(), record.size()) != ssize_t(record.size()) || ::close(fd) != 0)
        failSystem("write " + name);
}

void launch(benchmark::State &state, XServer &display, const std::string &dir, const std::vector<std::string> &argv)
{
    for (auto _ : state) {
        try {
            const Launch l = display.run(dir, argv);
            state.SetIterationTime(l.seconds);
            state.counters["peak_KiB"] = l.peakKiB;
        } catch (const std::exception &e) {
            // SkipWithError() does not leave the loop by itself, hence the break.
            state.SkipWithError(e.what());
            break;
        }
    }
}

void addLaunch(const char *name, XServer &display, const DataDir &data, const std::vector<std::string> &argv)
{
    // display and data are captured by reference and must live until the benchmarks have run; argv
    // is copied.
    benchmark::RegisterBenchmark(name, [&display, &data, argv](benchmark::State &s) { launch(s, display, data.path(), argv); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        // The range of the starts, beside the median the ratios are taken of.
        ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

bool printLaunchRatios(const RatioReport &report, const std::string &what, const char *name, const char *against,
                       double timeTarget, double memoryTarget)
{
    try {
        bool pass = printRatio(what + ", time to the exposed window", {report.seconds(name), 1e-3, "ms"},
                               {report.seconds(against), 1e-3, "ms"}, timeTarget);
        // The call stands before && pass so that the memory line is printed even when the time
        // missed its target.
        pass = printRatio(what + ", peak resident memory", {report.counter(name, "peak_KiB"), 1024, "MiB"},
                          {report.counter(against, "peak_KiB"), 1024, "MiB"}, memoryTarget)
               && pass;
        return pass;
    } catch (const std::out_of_range &) {
        std::printf("%s: not measured in this run\n", what.c_str());
        return true;
    }
}

} // namespace zrvbench
