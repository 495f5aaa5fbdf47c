// How long the program takes to put its main window on the screen, and how
// much memory it takes at most, against a bare Qt window of the same size
// holding one line box: the least a window showing text costs, since the
// first text shown starts Qt's font system. An empty window of that size is
// measured too, for information. All are started many times, in interleaved
// order, on the X display given by DISPLAY (bench/run starts an Xvfb for it).
//
// The programs are run unchanged. This process watches the root window for
// the top-level window being mapped: with no window manager the server maps
// and exposes a window in one request, so the map is the first exposure.
// A while after that the program is killed, and its peak resident memory is
// what the kernel kept of it.
#include "ratioreport.h"

#include "scratchdir.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for the first paint to be done and the program to idle, so both
// are killed in the same state.
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr auto kGiveUp = std::chrono::seconds(20);

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

struct Launch {
    double seconds;   // from fork() to the window mapped
    double peakKiB;   // ru_maxrss of the whole process
    XWindowAttributes window;
};

class XServer {
public:
    XServer() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no X display: set DISPLAY, or run bench/run");
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, True);
    }
    ~XServer() { XCloseDisplay(m_display); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts argv in dir with its output discarded and waits for its first top-level map.
    Launch run(const std::string &dir, const std::vector<std::string> &argv)
    {
        XSync(m_display, True); // forget what earlier programs left behind
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);

        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child < 0)
            failSystem("fork");
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (::chdir(dir.c_str()) != 0 || null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
                ::_exit(126);
            ::execv(args[0], args.data());
            ::_exit(127);
        }

        Launch launch{};
        try {
            const Window mapped = waitForMap(child);
            launch.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!XGetWindowAttributes(m_display, mapped, &launch.window))
                throw std::runtime_error("the mapped window went away");
            const auto settleUntil = Clock::now() + kSettle;
            while (Clock::now() < settleUntil)
                drain(settleUntil);
        } catch (...) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            throw;
        }
        if (::kill(child, SIGKILL) != 0)
            failSystem("kill");
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, 0, &usage) != child)
            failSystem("wait4");
        launch.peakKiB = double(usage.ru_maxrss);
        return launch;
    }

private:
    Window waitForMap(pid_t child)
    {
        const auto giveUp = Clock::now() + kGiveUp;
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(m_display))
                    return event.xmap.window;
            }
            int status = 0;
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done < 0)
                failSystem("waitpid");
            if (done == child)
                throw std::runtime_error("the program ended before it showed a window (status "
                                         + std::to_string(status) + ")");
            if (Clock::now() > giveUp)
                throw std::runtime_error("no window within " + std::to_string(kGiveUp.count()) + " s");
            pollConnection(giveUp);
        }
    }

    // Reads and drops events until deadline.
    void drain(Clock::time_point deadline)
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
        pollConnection(deadline);
    }

    void pollConnection(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        // Short waits: the child is also watched for ending early.
        if (::poll(&fd, 1, int(std::clamp<long long>(left, 0, 10))) < 0 && errno != EINTR)
            failSystem("poll");
    }

    ::Display *m_display;
};

// A directory holding a one-record data file for the program to start on.
class DataDir {
public:
    DataDir()
    {
        const std::string name = m_dir.file();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const std::string record = "Quake Arena" + std::string(19 + 30 + 15, ' ') + "0x0040A1C8 health"
                                   + std::string(100 - 17, ' ');
        if (fd < 0 || ::write(fd, record.data(), record.size()) != ssize_t(record.size()) || ::close(fd) != 0)
            failSystem("write " + name);
    }
    std::string path() const { return m_dir.path().string(); }

private:
    zrvtest::ScratchDir m_dir;
};

void launch(benchmark::State &state, XServer &display, const std::string &dir, const std::vector<std::string> &argv)
{
    for (auto _ : state) {
        try {
            const Launch l = display.run(dir, argv);
            state.SetIterationTime(l.seconds);
            state.counters["peak_KiB"] = l.peakKiB;
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    try {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        XServer display;
        const DataDir data;
        const std::vector<std::string> program{ZRV_PROGRAM};

        // One start of each, unmeasured, to bring the libraries into the page
        // cache; the program's own run gives the window's place and size.
        const XWindowAttributes main = display.run(data.path(), program).window;
        const std::vector<std::string> bare{ZRV_BARE_WINDOW, std::to_string(main.x), std::to_string(main.y),
                                            std::to_string(main.width), std::to_string(main.height)};
        const XWindowAttributes same = display.run(data.path(), bare).window;
        if (same.width != main.width || same.height != main.height)
            throw std::runtime_error("the bare window did not come out the main window's size");
        std::printf("Main window %dx%d at %d,%d\n", main.width, main.height, main.x, main.y);

        const auto add = [&](const char *name, const std::vector<std::string> &args) {
            benchmark::RegisterBenchmark(name, [&, args](benchmark::State &s) { launch(s, display, data.path(), args); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        };
        std::vector<std::string> lineEdit = bare;
        lineEdit.push_back("line-edit");
        add("window/zorvantic", program);
        add("window/bare", bare);
        add("window/bare+lineedit", lineEdit);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 41, report);

        bool pass = true;
        const auto ratios = [&](const std::string &what, const char *name, const char *against, double timeTarget,
                                double memoryTarget) {
            try {
                pass = zrvbench::printRatio(what + ", time to the exposed window", {report.seconds(name), 1e-3, "ms"},
                                            {report.seconds(against), 1e-3, "ms"}, timeTarget)
                       && pass;
                pass = zrvbench::printRatio(what + ", peak resident memory",
                                            {report.counter(name, "peak_KiB"), 1024, "MiB"},
                                            {report.counter(against, "peak_KiB"), 1024, "MiB"}, memoryTarget)
                       && pass;
            } catch (const std::out_of_range &) {
                std::printf("%s: not measured in this run\n", what.c_str());
            }
        };
        std::printf("\n");
        ratios("Start-up, program / bare window with one line box", "window/zorvantic", "window/bare+lineedit", 1.15,
               1.10);
        // For information: the empty window never shows a character, so it never starts the font system.
        ratios("Start-up, program / empty window", "window/zorvantic", "window/bare", 0, 0);
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_window: %s\n", e.what());
        return 2;
    }
}
