// Starts the program: the main window is the start-up window, and runs its
// Load step against the data file in the current directory before it is shown
// (the user's data folder when the menu started it).
#include "frmtelefon.h"
#include "defaultfont.h"
#include "desktopservices.h"
#include "menufolder.h"
#include "nativefilesystem.h"
#include "windowsystem.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char **argv)
{
    zrv::choosePlatform();
    QApplication app(argc, argv);
    // The name screen readers and the window system (WM_CLASS, the Wayland
    // app id through the desktop file) know the program by; the message box
    // keeps its own title.
    QApplication::setApplicationName(QStringLiteral("Zorvantic"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvantic"));
    // One style everywhere: the windows are drawn in their own fixed colours.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    zrv::installDefaultFont();

    zrv::DesktopServices services;
    if (zrv::startedFromMenu(QCoreApplication::arguments()) && !zrv::enterMenuFolder(services))
        return 1;
    zrv::NativeFileSystem fs;
    zrv::frmTelefon window(services, fs);
    if (!window.Form_Load())
        return 1;
    window.show();
    return app.exec();
}
