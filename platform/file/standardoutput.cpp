#include "standardoutput.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace zrv {

bool setBinaryStandardOutput()
{
#ifdef _WIN32
    if (std::fflush(stdout) != 0)
        return false;
    return _setmode(_fileno(stdout), _O_BINARY) != -1;
#else
    return true;
#endif
}

bool setBinaryStandardInput()
{
#ifdef _WIN32
    // A program started without standard input has none to make binary, and
    // reading it finds nothing.
    return _setmode(_fileno(stdin), _O_BINARY) != -1 || errno == EBADF;
#else
    return true;
#endif
}

} // namespace zrv
