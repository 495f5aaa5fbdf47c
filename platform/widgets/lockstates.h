// The keyboard's Caps Lock and Num Lock states as the window system reports
// them, for the status bar to show. Where the window system cannot tell (the
// offscreen platform, Wayland), both read as off.
#pragma once

namespace zrv {

struct LockStates {
    bool capsLock = false;
    bool numLock = false;

    friend bool operator==(const LockStates &, const LockStates &) = default;
};

// Asks the window system the application runs on; needs a QGuiApplication.
LockStates systemLockStates();

} // namespace zrv
