#include "tool.h"

#include "checkedgame.h"
#include "nativefilesystem.h"
#include "filesystem.h"
#include "standardoutput.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

int run(std::vector<std::string> args)
{
    // A console shows the UTF-8 of lists and messages right only as UTF-16.
    zrv::ConsoleText consoleOutput(std::cout, zrv::StandardStream::Output);
    zrv::ConsoleText consoleError(std::cerr, zrv::StandardStream::Error);
    consoleError.carry(zrv::StreamContent::Text);
    // Exports carry the CR LF line breaks of the fields byte for byte, and
    // text to read gets its CR LF from ConsoleText alone.
    if (!zrv::setBinaryStandardOutput()) {
        std::cerr << "zrvtool: standard output could not be made binary: " << zrv::systemReason(errno) << '\n';
        return zrv::tool::ExitBadInput;
    }
    if (!zrv::setBinaryStandardError()) {
        std::cerr << "zrvtool: standard error could not be made binary: " << zrv::systemReason(errno) << '\n';
        return zrv::tool::ExitBadInput;
    }
    // A data file read from standard input is bytes too.
    if (!zrv::setBinaryStandardInput()) {
        std::cerr << "zrvtool: standard input could not be made binary: " << zrv::systemReason(errno) << '\n';
        return zrv::tool::ExitBadInput;
    }
    const auto chosen = [&](const zrv::tool::TextChoice &choice) {
        const zrv::StreamContent text = choice.utf8 ? zrv::StreamContent::Utf8Text : zrv::StreamContent::Text;
        consoleOutput.carry(choice.outputIsText ? text : zrv::StreamContent::Bytes);
        consoleError.carry(text);
    };
    zrv::NativeFileSystem fs;
    return zrv::tool::runTool(args, std::cin, std::cout, std::cerr, fs, chosen);
}

// A read of the game still blocked in the system is left behind; the
// output is out, and nothing at exit may wait for that thread.
int ended(int status)
{
    if (zrv::CheckedGame::workersLeftRunning()) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    }
    return status;
}

} // namespace

#ifdef _WIN32
// main() would have the arguments in the ANSI code page, which holds few of
// the characters a file name may have; wmain() has them as they are.
int wmain(int argc, wchar_t **argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(zrv::utf8OfArgument(argv[i]));
    return ended(run(std::move(args)));
}
#else
int main(int argc, char **argv)
{
    return ended(run(std::vector<std::string>(argv + 1, argv + argc)));
}
#endif
