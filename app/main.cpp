// Starts the program: the main window is the start-up window, and runs its
// Load step against the data file in the current directory before it is shown
// (the user's data folder when the menu started it).
// Exit status: 0 when the program ended with the record on screen saved, 1
// when the data file could not be opened, 2 when an end from outside (a
// signal, the session's end, the display lost) could not save the record.
#include "checkedgame.h"
#include "checkwindow.h"
#include "frmtelefon.h"
#include "defaultfont.h"
#include "desktopservices.h"
#include "menufolder.h"
#include "nativefilesystem.h"
#include "programend.h"
#include "windowsystem.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include "runningmark.h"
#endif

int main(int argc, char **argv)
{
#ifdef _WIN32
    const zrv::RunningMark runningMark;
#endif
    zrv::choosePlatform();
    QApplication app(argc, argv);
    // The name screen readers and the window system (WM_CLASS, the Wayland
    // app id through the desktop file) know the program by; the message box
    // keeps its own title.
    QApplication::setApplicationName(QStringLiteral("Zorvantic"));
    QGuiApplication::setDesktopFileName(QStringLiteral(ZRV_APP_ID));
    // One style everywhere: the windows are drawn in their own fixed colours.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    zrv::installDefaultFont();

    zrv::DesktopServices services;
    if (zrv::startedFromMenu(QCoreApplication::arguments()) && !zrv::enterMenuFolder(services))
        return 1;
    zrv::NativeFileSystem fs;
    zrv::frmTelefon window(services, fs);
    zrv::ProgramEnd programEnd([&window](bool close) { return window.saveWithoutAsking(close); });
    if (!window.Form_Load())
        return 1;
    // An end from outside while a start-up message was on screen.
    if (programEnd.ended())
        return programEnd.status();
    window.show();
    const int status = app.exec();
    const int ended = programEnd.status() != 0 ? programEnd.status() : status;
    // The record is saved and the file closed by now; a check of a game left
    // in a read that does not answer is not waited for, as the work done at
    // exit would.
    if (zrv::CheckWindow::checksLeftRunning() || zrv::CheckedGame::workersLeftRunning()) {
        std::fflush(nullptr);
        std::_Exit(ended);
    }
    return ended;
}
