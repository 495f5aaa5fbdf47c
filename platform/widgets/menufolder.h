// Where the program keeps its notebook when the desktop's menu starts it. A
// menu starts programs in the home folder, which is no place for a data file;
// the menu entry says it is the one starting the program, and the notebook is
// then kept in the user's data folder. Started from a terminal, the program
// works in the directory it was started in.
#pragma once

#include <QStringList>

namespace zrv {

class PlatformServices;

// What the menu entry passes to say it started the program.
inline constexpr const char *kFromMenuArgument = "--from-menu";

// Whether arguments (the program's own name first, Qt's options taken out)
// hold the menu entry's marker.
bool startedFromMenu(const QStringList &arguments);

// Makes the notebook's folder for a start from the menu, zorvantic in the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share, on Linux), on first
// use and makes it the working directory. False
// when either fails: the failure, with the system's reason, has been shown in
// a message box and the working directory is as it was.
bool enterMenuFolder(PlatformServices &services);

} // namespace zrv
