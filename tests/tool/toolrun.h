// Running zrvtool in the test's own process.
#pragma once

#include "nativereason.h"
#include "recordbytes.h"
#include "testnames.h"

#include "nativefilesystem.h"
#include "filesystem.h"
#include "tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <winerror.h>
#else
#include <cerrno>
#endif

namespace zrvtest {

// The system's codes for a name that leads nowhere: a GetLastError() code on
// Windows, an errno value on POSIX.
#ifdef _WIN32
inline constexpr std::uint32_t kNoSuchFile = ERROR_FILE_NOT_FOUND;
inline constexpr std::uint32_t kNoSuchDirectory = ERROR_PATH_NOT_FOUND;
#else
inline constexpr std::uint32_t kNoSuchFile = ENOENT;
inline constexpr std::uint32_t kNoSuchDirectory = ENOENT;
#endif

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome runTool(const std::vector<std::string> &args, zrv::FileSystem &fs)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = zrv::tool::runTool(args, out, err, fs);
    return {status, out.str(), err.str()};
}

inline Outcome runTool(const std::vector<std::string> &args)
{
    zrv::NativeFileSystem fs;
    return runTool(args, fs);
}

// With input as its standard input.
inline Outcome runWithInput(const std::vector<std::string> &args, const std::string &input)
{
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    zrv::NativeFileSystem fs;
    const int status = zrv::tool::runTool(args, in, out, err, fs);
    return {status, out.str(), err.str()};
}

// Text to read as the executable writes it into a file, from the text the
// tool writes in-process: on Windows each line ends with CR LF. (Its
// characters beyond ASCII go in the console's code page there, unless --utf8.)
inline std::string withSystemLineEnds(std::string text)
{
#ifdef _WIN32
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.insert(at, 1, '\r');
#endif
    return text;
}

// The reverse, for cases written with "\n".
inline std::string withLineFeeds(std::string text)
{
#ifdef _WIN32
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
        text.erase(at, 1);
#endif
    return text;
}

// A command line and what to expect of it, for the case tables. "DIR/" in an
// argument or in text stands for the test's scratch directory.
struct ToolCase {
    const char *label;
    std::vector<std::string> args;
    std::string text = {};
    friend std::ostream &operator<<(std::ostream &os, const ToolCase &c) { return os << c.label; }
};

inline std::string inDir(std::string text, const std::filesystem::path &dir)
{
    const std::string prefix = (dir / "").string();
    for (std::size_t at = 0; (at = text.find("DIR/", at)) != std::string::npos; at += prefix.size())
        text.replace(at, 4, prefix);
    return text;
}

inline std::vector<std::string> inDir(std::vector<std::string> args, const std::filesystem::path &dir)
{
    for (std::string &a : args)
        a = inDir(a, dir);
    return args;
}

// The names in dir but the lock files ".NAME.lock" that replacing writers
// leave beside NAME, which the tests of those look for themselves.
inline std::vector<std::string> entriesOf(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!(name.front() == '.' && name.ends_with(".lock") && std::filesystem::exists(dir / name.substr(1, name.size() - 6))))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zrvtest
