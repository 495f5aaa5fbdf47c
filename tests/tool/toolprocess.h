// The built zrvtool run as a user runs it: a process of its own, started in a
// directory, its output into files.
#pragma once

#include "scratchdir.h"
#include "toolrun.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace zrvtest {

#ifdef _WIN32
// "zrvtool" and args, quoted for the C runtime's parser; no argument here holds a quote.
std::wstring toolCommandLine(const std::vector<std::string> &args);
#else
// In a child after fork(): becomes the program words[0], found on PATH, with
// the rest as its arguments; ends with status 121 when it cannot.
[[noreturn]] void execWords(std::vector<std::string> words);

// Starts the tool with args in dir, its output into the files named; -1 when
// fork() failed. before: the words put ahead of the tool's, a program that
// runs it (found on PATH) and its options, such as setpriv.
pid_t startTool(const ScratchDir &dir, const std::vector<std::string> &args, const std::string &out = "/dev/null",
                const std::string &err = "/dev/null", const std::vector<std::string> &before = {});
#endif

// Runs the tool with args in dir to its end, its output into the files out
// and err, and gives back its status and what it wrote. One that has not
// ended after seconds is killed; status -1, and why in err, when it could not
// run or end. before as for startTool, on POSIX only.
Outcome runToolProcess(const ScratchDir &dir, const std::vector<std::string> &args, const std::string &out,
                       const std::string &err, int seconds = 60, const std::vector<std::string> &before = {});

} // namespace zrvtest
