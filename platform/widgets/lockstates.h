// The keyboard's Caps Lock and Num Lock states as the window system reports
// them, for the status bar to show: XKB's indicators on X11, the keyboards'
// LEDs on Wayland (which tells its clients nothing while they lack the focus).
// Where neither can tell (the offscreen platform), both read as off.
#pragma once

#include <string>

namespace zrv {

struct LockStates {
    bool capsLock = false;
    bool numLock = false;

    friend bool operator==(const LockStates &, const LockStates &) = default;
};

// Asks the window system the application runs on; needs a QGuiApplication.
LockStates systemLockStates();

// Lit when any keyboard's LED under ledsDirectory (entries named
// INPUT::capslock and INPUT::numlock, each with a brightness file) is on, as
// the compositor sets them; off where there is none or it cannot be read.
LockStates keyboardLedStates(const std::string &ledsDirectory = "/sys/class/leds");

} // namespace zrv
