/*
 * Works out a Qt platform choice from environment variables and puts it back into the environment
 * for Qt to read at startup.
 */
#include "windowsystem.h"

#include <QByteArray>
#include <QtGlobal>

namespace zrv {

std::string preferredPlatform(const Environment &environment)
{
    // An unset variable reads as empty here, so one set to nothing counts as unset.
    if (!environment("QT_QPA_PLATFORM").empty() || environment("DISPLAY").empty())
        return {};
    const bool wayland = !environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland";
    return wayland ? "xcb;wayland" : std::string();
}

void choosePlatform()
{
    const std::string platform = preferredPlatform([](const char *name) { return qgetenv(name).toStdString(); });
    if (!platform.empty())
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
}

} // namespace zrv
