// Which window system the program runs on. Its windows open at fixed places
// on the screen, which X11 honours and a Wayland compositor does not; so where
// a Wayland session also offers X11 (XWayland), the program takes X11.
#pragma once

#include <functional>
#include <string>

namespace zrv {

using Environment = std::function<std::string(const char *name)>;

// The value QT_QPA_PLATFORM is to take before the application starts, or an
// empty string to leave Qt's own choice: "xcb;wayland" (X11, falling back to
// Wayland) where both a Wayland session and an X11 display are there and
// nobody chose a platform already.
std::string preferredPlatform(const Environment &environment);

// Sets QT_QPA_PLATFORM for this process as preferredPlatform says; call before
// the QApplication is made.
void choosePlatform();

} // namespace zrv
