// zrvtool, the companion tool for notebook files without the window: it reads,
// converts, merges and recovers them, and checks a record's addresses in a
// running game. The whole command line runs here, in-process, so that tests
// can drive it the way the executable does.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace zrv {
class FileSystem;
}

namespace zrv::tool {

enum ExitStatus { ExitOk = 0, ExitBadInput = 1, ExitBadUsage = 2 };

// What a command line writes: standard output carries text to read (lists,
// reports, help) or data (exports, cheat tables, data files); standard error
// always carries text. utf8: --utf8 asks for the text as UTF-8 wherever the
// program would write it otherwise.
struct TextChoice {
    bool outputIsText = true;
    bool utf8 = false;
};
// Told the choice once, before anything is written to out or err.
using TextChosen = std::function<void(const TextChoice &)>;

// args: the command line without the program's own name. A file named - is
// read from in or written to out; results go to out, messages to err; returns
// the exit status.
int runTool(std::span<const std::string> args, std::istream &in, std::ostream &out, std::ostream &err,
            FileSystem &fs, const TextChosen &chosen = {});
// The same with nothing on standard input.
int runTool(std::span<const std::string> args, std::ostream &out, std::ostream &err, FileSystem &fs);

// The commands, in the order of the tool's help.
std::vector<std::string> commandNames();

} // namespace zrv::tool
