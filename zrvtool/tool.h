// zrvtool, the companion tool for notebook files without the window: it reads,
// converts, merges and recovers them, and checks a record's addresses in a
// running game. The whole command line runs here, in-process, so that tests
// can drive it the way the executable does.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace zrv {
class FileSystem;
}

namespace zrv::tool {

enum ExitStatus { ExitOk = 0, ExitBadInput = 1, ExitBadUsage = 2 };

// args: the command line without the program's own name. A file named - is
// read from in or written to out; results go to out, messages to err; returns
// the exit status.
int runTool(std::span<const std::string> args, std::istream &in, std::ostream &out, std::ostream &err,
            FileSystem &fs);
// The same with nothing on standard input.
int runTool(std::span<const std::string> args, std::ostream &out, std::ostream &err, FileSystem &fs);

// The commands, in the order of the tool's help.
std::vector<std::string> commandNames();

} // namespace zrv::tool
