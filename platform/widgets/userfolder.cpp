/*
 * Makes the user's data folder the working directory, and shows a message box when that cannot be
 * done.
 */
#include "userfolder.h"

#include "services.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace zrv {

bool enterUserFolder(PlatformServices &services)
{
    // On Windows the generic data location is %LOCALAPPDATA%.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a base the path would be /Zorvantic, at the root of the drive, so it stays empty and
    // counts as a failure.
    const QString folder = base.isEmpty() ? QString() : base + QStringLiteral("/Zorvantic");
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
        const QString shown = folder.isEmpty() ? QStringLiteral("the local application data folder")
                                               : QDir::toNativeSeparators(folder);
        services.messageBox("The data folder " + shown.toStdString() + " could not be made or opened.");
        return false;
    }
    return true;
}

} // namespace zrv
