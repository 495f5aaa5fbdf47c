/*
 * Recognises a start from the desktop's menu and moves the process into the user's data folder;
 * the move has to come before any file is opened by a relative name that should resolve there.
 */
#include "menufolder.h"

#include "services.h"

#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <string>
#include <system_error>

namespace zrv {

namespace {

// zorvantic in the user's data folder ($XDG_DATA_HOME, else ~/.local/share,
// on Linux); on Windows %LOCALAPPDATA%\Zorvantic, named as Windows programs
// name theirs.
QString menuFolder()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zorvantic");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zorvantic");
#endif
}

} // namespace

bool startedFromMenu(const QStringList &arguments)
{
    // The marker must be the sole argument after the program's name; with anything more, the start
    // does not count as one from the menu.
    return arguments.size() == 2 && arguments.at(1) == QLatin1String(kFromMenuArgument);
}


bool enterMenuFolder(PlatformServices &services)
{
    const QString folder = menuFolder();
    const std::filesystem::path path(folder.toStdU16String());
    std::error_code error;
    // Missing parent folders are made too, and a folder that already exists is no error, so later
    // starts pass through here unchanged.
    std::filesystem::create_directories(path, error);
    if (!error)
        std::filesystem::current_path(path, error);
    if (error) {
        services.messageBox("The folder " + folder.toStdString() + " for the notebook could not be used.\n\n"
                            + error.message());
        return false;
    }
    return true;
}

} // namespace zrv
