// One refresh of the Check in game window on a running program: from its
// timer's tick, through the check on the engine's worker, to the rows set in
// the window's list (taken at once or posted back), against the floor of the
// process_vm_readv calls the record's 5 lines of 3-step chains take, made one
// by one. The engine's own check of the same record is measured alongside.
// The program is the tests' check target; Qt runs offscreen.
#include "checktarget.h"
#include "ratioreport.h"

#include "checkedgame.h"
#include "checkwindow.h"
#include "gamecheck.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Notes when a check's rows are on the window's screen.
struct RowsRead {
    bool arrived = false;
};

// Every row of the list holds: its chain led to the value.
void requireHolding(const QListWidget &lines)
{
    if (lines.count() != zrvbench::kCheckLines)
        throw std::runtime_error("the window shows " + std::to_string(lines.count()) + " lines");
    for (int i = 0; i < lines.count(); ++i) {
        if (lines.item(i)->data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("holds, ")))
            continue;
        throw std::runtime_error("line " + std::to_string(i + 1) + ": " + lines.item(i)->text().toStdString());
    }
}

// A tick of the window's own timer, fired at once, and the event loop run, as
// the program's is, until the rows are set.
void refresh(benchmark::State &state, QTimer &timer, RowsRead &posted)
{
    for (auto _ : state) {
        posted.arrived = false;
        timer.start(0);
        while (!posted.arrived)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
}

void engineCheck(benchmark::State &state, zrv::CheckedGame &game, const std::string &addresses)
{
    for (auto _ : state) {
        const zrv::CheckReport report = game.check(addresses);
        benchmark::DoNotOptimize(report.lines.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    try {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        const zrvbench::CheckTarget target(ZRV_CHECK_TARGET);
        const std::string addresses = zrvbench::checkRecord(target);
        const std::shared_ptr<zrv::ProcessMemory> process = target.open();
        const std::vector<zrvbench::Read> reads = zrvbench::chainReads(process, addresses, target.pid());
        zrv::CheckedGame game(process, target.pid());

        const std::unique_ptr<zrv::GameCheckOpener> games = zrv::systemGameCheckOpener();
        zrv::CheckWindow window(*games);
        RowsRead posted;
        // Before the first check, which may set its rows before the event loop runs.
        QObject::connect(&window, &zrv::CheckWindow::rowsRead, [&posted] { posted.arrived = true; });
        window.show();
        window.setAddresses(QString::fromStdString(addresses));
        auto *timer = window.findChild<QTimer *>(QStringLiteral("refreshTimer"));
        auto *lines = window.findChild<QListWidget *>(QStringLiteral("lines"));
        auto *processBox = window.findChild<QLineEdit *>(QStringLiteral("process"));
        if (!timer || !lines || !processBox)
            throw std::runtime_error("the window has no timer, list of lines or process box");
        // This target, whatever other programs of its name run.
        processBox->setText(QString::number(target.pid()));
        emit processBox->returnPressed();
        // Its own ticks would land inside the measured ones.
        timer->stop();
        timer->setSingleShot(true);
        // The first check, started by the process chosen, and one tick.
        for (int i = 0; i < 2; ++i) {
            if (i > 0) {
                posted.arrived = false;
                timer->start(0);
            }
            while (!posted.arrived)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents();
        }
        requireHolding(*lines);

        const std::uint32_t pid = target.pid();
        benchmark::RegisterBenchmark("window/refresh", [&](benchmark::State &s) { refresh(s, *timer, posted); })
            ->MinTime(0.2);
        benchmark::RegisterBenchmark("check/5_lines", [&](benchmark::State &s) { engineCheck(s, game, addresses); })
            ->MinTime(0.2);
        benchmark::RegisterBenchmark("process_vm_readv/20",
                                     [&](benchmark::State &s) { zrvbench::floorReads(s, reads, pid); })
            ->MinTime(0.2);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 9, report);
        requireHolding(*lines);
        std::printf("\n");
        const bool pass = zrvbench::printRatio(
            "Check in game, one refresh of a 5-line record with 3-step chains, time / the same 20 process_vm_readv calls",
            {report.seconds("window/refresh"), 1e-6, "us"}, {report.seconds("process_vm_readv/20"), 1e-6, "us"}, 1.5);
        zrvbench::printRatio("Check in game, one refresh / the engine's check of the same record",
                             {report.seconds("window/refresh"), 1e-6, "us"},
                             {report.seconds("check/5_lines"), 1e-6, "us"}, 0);
        return pass ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_checkwindow: %s\n", e.what());
        return 2;
    }
}
