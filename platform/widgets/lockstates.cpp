#include "lockstates.h"

#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <system_error>

// Xlib's headers define macros (None, Bool, Status, ...) that break Qt's, so
// they come after every Qt header and only into this file.
#if defined(ZRV_HAVE_X11) && QT_CONFIG(xcb)
#define ZRV_READ_XKB 1
#include <X11/XKBlib.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zrv {

#ifdef ZRV_READ_XKB
namespace {

// The indicators are looked up by name, not by bit, because which bit lights
// which indicator is up to the keymap.
LockStates readXkbIndicators(Display *display)
{
    // Interning is a round trip, and the names never change for a display.
    static Display *internedFor = nullptr;
    static Atom capsAtom = 0;
    static Atom numAtom = 0;
    if (internedFor != display) {
        capsAtom = XInternAtom(display, "Caps Lock", False);
        numAtom = XInternAtom(display, "Num Lock", False);
        internedFor = display;
    }

    auto lit = [display](Atom indicator) {
        int on = 0;
        // Fails without the XKB extension or without such an indicator; then off.
        return XkbGetNamedIndicator(display, indicator, nullptr, &on, nullptr, nullptr) && on;
    };
    return LockStates{lit(capsAtom), lit(numAtom)};
}

} // namespace
#endif

LockStates keyboardLedStates(const std::string &ledsDirectory)
{
    LockStates states;
    auto endsWith = [](const std::string &name, const std::string &end) {
        return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    // A missing or unreadable entry is a keyboard without that LED, or one
    // unplugged meanwhile: it lights nothing.
    std::error_code error;
    for (std::filesystem::directory_iterator it(ledsDirectory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        bool *lit = endsWith(name, "::capslock") ? &states.capsLock : endsWith(name, "::numlock") ? &states.numLock : nullptr;
        if (!lit || *lit)
            continue;
        std::ifstream brightness(it->path() / "brightness");
        int value = 0;
        *lit = (brightness >> value) && value > 0;
    }
    return states;
}

LockStates systemLockStates()
{
#ifdef Q_OS_WIN
    return LockStates{(GetKeyState(VK_CAPITAL) & 1) != 0, (GetKeyState(VK_NUMLOCK) & 1) != 0};
#else
#ifdef ZRV_READ_XKB
    if (qGuiApp) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (Display *display = x11->display())
                return readXkbIndicators(display);
        }
    }
#endif
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return keyboardLedStates();
    return LockStates{};
#endif
}

} // namespace zrv
