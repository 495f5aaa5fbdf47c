#include "tool.h"

#include "nativefilesystem.h"
#include "osfile.h"
#include "standardoutput.h"

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    // Exports carry the CR LF line breaks of the fields byte for byte.
    if (!zrv::setBinaryStandardOutput()) {
        std::cerr << "zrvtool: standard output could not be made binary: " << zrv::systemReason(errno) << '\n';
        return zrv::tool::ExitBadInput;
    }
    // A data file read from standard input is bytes too.
    if (!zrv::setBinaryStandardInput()) {
        std::cerr << "zrvtool: standard input could not be made binary: " << zrv::systemReason(errno) << '\n';
        return zrv::tool::ExitBadInput;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    zrv::NativeFileSystem fs;
    return zrv::tool::runTool(args, std::cin, std::cout, std::cerr, fs);
}
