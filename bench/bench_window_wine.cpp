// How long zorvantic.exe takes under wine to put its main window on the
// screen, against bare_window.exe with one line box built the same way (the
// same static Qt, plugins, subsystem and manifest): the least a Qt window
// showing text costs under wine. The bare window without its line box and a
// plain Win32 window without Qt are measured for information, the latter to
// show what wine itself costs. Each is started many times, in interleaved
// order, through wine's X11 driver on the X display given by DISPLAY, in the
// wine prefix given by WINEPREFIX, whose server the caller keeps up so that
// its start is not counted (bench/run does all that).
//   bench_window_wine WINE ZORVANTIC.EXE BARE_WINDOW.EXE WIN32_WINDOW.EXE [BENCHMARK FLAGS]
#include "ratioreport.h"
#include "windowlaunch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sys/personality.h>

using zrvbench::addLaunch;
using zrvbench::DataDir;
using zrvbench::printLaunchRatios;
using zrvbench::XServer;

namespace {

std::vector<std::string> withGeometry(std::vector<std::string> argv, int x, int y, int width, int height)
{
    for (int value : {x, y, width, height})
        argv.push_back(std::to_string(value));
    return argv;
}

// argv with the place and size that make its window come out as main did,
// found from one start with main's own: a window's frame, which wine's window
// on the X display leaves out, may differ from the program's fixed one (and a
// plain Win32 window is given its frame's place and size).
std::vector<std::string> sameWindow(XServer &display, const DataDir &data, const std::vector<std::string> &argv,
                                    const XWindowAttributes &main)
{
    const XWindowAttributes first =
        display.run(data.path(), withGeometry(argv, main.x, main.y, main.width, main.height)).window;
    std::vector<std::string> same = withGeometry(argv, 2 * main.x - first.x, 2 * main.y - first.y,
                                                 2 * main.width - first.width, 2 * main.height - first.height);
    const XWindowAttributes w = display.run(data.path(), same).window;
    if (w.x != main.x || w.y != main.y || w.width != main.width || w.height != main.height)
        throw std::runtime_error(argv.back() + " came out " + std::to_string(w.width) + "x" + std::to_string(w.height)
                                 + " at " + std::to_string(w.x) + "," + std::to_string(w.y)
                                 + ", not as the main window");
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc < 5) {
            std::fprintf(stderr, "usage: bench_window_wine WINE ZORVANTIC.EXE BARE_WINDOW.EXE WIN32_WINDOW.EXE "
                                 "[BENCHMARK FLAGS]\n");
            return 2;
        }
        const char *prefix = std::getenv("WINEPREFIX");
        if (!prefix || !*prefix)
            throw std::runtime_error("WINEPREFIX is not set: run bench/run, which makes a prefix of its own");
        // Without a preloader wine now and then finds the address it needs
        // taken by the heap (see cmake/winerun); the setting is inherited by
        // every program started from here.
        if (::personality(ADDR_NO_RANDOMIZE) == -1)
            throw std::system_error(errno, std::generic_category(), "personality");
        // Each is started in the data file's folder.
        const auto absolute = [](const char *path) { return std::filesystem::absolute(path).string(); };
        const std::string wine = absolute(argv[1]);
        const std::vector<std::string> program{wine, absolute(argv[2])};
        const std::vector<std::string> bareExe{wine, absolute(argv[3])};
        const std::vector<std::string> win32Exe{wine, absolute(argv[4])};
        argv[4] = argv[0];
        argc -= 4;
        argv += 4;

        XServer display;
        const DataDir data;
        // One start of each, unmeasured, to bring wine's background processes
        // up and the files into the page cache; the program's own run gives
        // the window's place and size.
        const XWindowAttributes main = display.run(data.path(), program).window;
        const std::vector<std::string> bare = sameWindow(display, data, bareExe, main);
        const std::vector<std::string> win32 = sameWindow(display, data, win32Exe, main);
        std::printf("Main window under wine %dx%d at %d,%d\n", main.width, main.height, main.x, main.y);

        std::vector<std::string> lineEdit = bare;
        lineEdit.push_back("line-edit");
        addLaunch("wine/zorvantic", display, data, program);
        addLaunch("wine/bare", display, data, bare);
        addLaunch("wine/bare+lineedit", display, data, lineEdit);
        addLaunch("wine/win32", display, data, win32);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 25, report);

        std::printf("\n");
        bool pass = printLaunchRatios(report, "Windows start-up under wine, program / bare window with one line box",
                                      "wine/zorvantic", "wine/bare+lineedit", 1.2, 0);
        // For information: what Qt's start costs under wine, and what wine's own does.
        pass = printLaunchRatios(report, "Windows start-up under wine, program / empty Qt window", "wine/zorvantic",
                                 "wine/bare", 0, 0)
               && pass;
        pass = printLaunchRatios(report, "Windows start-up under wine, program / plain Win32 window", "wine/zorvantic",
                                 "wine/win32", 0, 0)
               && pass;
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_window_wine: %s\n", e.what());
        return 2;
    }
}
