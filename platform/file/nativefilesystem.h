// The file layer of the system the program is built for: the one main() and
// the tests that need the real file open the data file through.
#pragma once

#ifdef _WIN32
#include "win32filesystem.h"
#else
#include "posixfilesystem.h"
#endif

namespace zrv {

#ifdef _WIN32
using NativeFileSystem = Win32FileSystem;
#else
using NativeFileSystem = PosixFileSystem;
#endif

} // namespace zrv
