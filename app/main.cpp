// Starts the program: the main window is the start-up window, and runs its
// Load step against the data file in the current directory before it is shown.
#include "frmtelefon.h"
#include "defaultfont.h"
#include "desktopservices.h"
#include "nativefilesystem.h"
#include "userfolder.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(zrv::kApplicationTitle));
    // One style everywhere: the windows are drawn in their own fixed colours.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    zrv::installDefaultFont();

    zrv::DesktopServices services;
    if (QApplication::arguments().contains(QString::fromUtf8(zrv::kUserFolderOption))
        && !zrv::enterUserFolder(services))
        return 1;
    zrv::NativeFileSystem fs;
    zrv::frmTelefon window(services, fs);
    if (!window.Form_Load())
        return 1;
    window.show();
    return app.exec();
}
