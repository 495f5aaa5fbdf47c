// The user's own data folder, where the program works when it is started from
// the Windows Start menu: the data file lives in the working directory, and
// the folder the program is installed in is not writable.
#pragma once

namespace zrv {

class PlatformServices;

// The option the Start-menu entry starts the program with.
inline constexpr const char *kUserFolderOption = "--user-folder";

// Makes the folder Zorvantic in the user's local application data when it is
// missing and makes it the working directory. On failure the user is told
// through services and false is returned.
bool enterUserFolder(PlatformServices &services);

} // namespace zrv
