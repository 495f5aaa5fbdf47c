#include "tool.h"

#include "platform/posixfilesystem.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    zrv::PosixFileSystem fs;
    return zrv::tool::runTool(args, std::cout, std::cerr, fs);
}
