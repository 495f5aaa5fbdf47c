// How long the program takes to put its main window on the screen, and how
// much memory it takes at most, against a bare Qt window of the same size
// holding one line box: the least a window showing text costs, since the
// first text shown starts Qt's font system. An empty window of that size is
// measured too, for information. All are started many times, in interleaved
// order, on the X display given by DISPLAY (bench/run starts an Xvfb for it).
//
// The programs are run unchanged (see windowlaunch.h). With no window manager
// the server maps and exposes a window in one request, so the map is the
// first exposure.
#include "ratioreport.h"
#include "windowlaunch.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using zrvbench::addLaunch;
using zrvbench::DataDir;
using zrvbench::printLaunchRatios;
using zrvbench::XServer;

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

        std::vector<std::string> lineEdit = bare;
        lineEdit.push_back("line-edit");
        addLaunch("window/zorvantic", display, data, program);
        addLaunch("window/bare", display, data, bare);
        addLaunch("window/bare+lineedit", display, data, lineEdit);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 41, report);

        std::printf("\n");
        bool pass = printLaunchRatios(report, "Start-up, program / bare window with one line box", "window/zorvantic",
                                      "window/bare+lineedit", 1.15, 1.10);
        // For information: the empty window never shows a character, so it never starts the font system.
        pass = printLaunchRatios(report, "Start-up, program / empty window", "window/zorvantic", "window/bare", 0, 0)
               && pass;
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_window: %s\n", e.what());
        return 2;
    }
}
