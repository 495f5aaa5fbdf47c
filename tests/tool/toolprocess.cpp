/*
 * Runs the tool as a child process with its output redirected to files, waits for it up to a time
 * limit, then reads the files back. On POSIX startTool forks, the child redirects its output and
 * changes directory, and execWords replaces it with the program, while runToolProcess polls from
 * the parent. On Windows one CreateProcessW call does the starting, with inherited handles.
 */
#include "toolprocess.h"

#include "nativereason.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zrvtest {

#ifdef _WIN32
std::wstring toolCommandLine(const std::vector<std::string> &args)
{
    std::wstring line = L"zrvtool";
    for (const std::string &a : args)
        line += L" \"" + pathOf(a).wstring() + L"\"";
    return line;
}

Outcome runToolProcess(const ScratchDir &dir, const std::vector<std::string> &args, const std::string &out,
                       const std::string &err, int seconds, const std::vector<std::string> &before)
{
    if (!before.empty())
        return {-1, "", "no program runs the tool on Windows"};
    // The child can write to the files only if their handles are inheritable and CreateProcessW is
    // told to pass them on.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    auto create = [&](const std::string &name) {
        return CreateFileW(pathOf(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE o = create(out);
    const HANDLE e = create(err);
    if (o == INVALID_HANDLE_VALUE || e == INVALID_HANDLE_VALUE) {
        CloseHandle(o);
        CloseHandle(e);
        return {-1, "", "output files not made"};
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = o;
    startup.hStdError = e;
    PROCESS_INFORMATION process{};
    const std::wstring program = pathOf(ZRVTOOL_EXE).wstring();
    // CreateProcessW may change the command line in place, so it gets a writable buffer; the
    // program itself is named separately.
    std::wstring line = toolCommandLine(args);
    const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.path().c_str(), &startup, &process);
    // Read before the CloseHandle calls, which could replace the error code.
    const DWORD error = GetLastError();
    CloseHandle(o);
    CloseHandle(e);
    if (!started)
        return {-1, "", "CreateProcessW failed: " + zrv::windowsReason(error)};
    DWORD status = DWORD(-1);
    if (WaitForSingleObject(process.hProcess, DWORD(seconds) * 1000) != WAIT_OBJECT_0) {
        // TerminateProcess returns before the process is gone, hence the second wait; status keeps
        // its -1, not the 125.
        TerminateProcess(process.hProcess, 125);
        WaitForSingleObject(process.hProcess, 10000);
    } else if (!GetExitCodeProcess(process.hProcess, &status)) {
        status = DWORD(-1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {int(status), readAll(out), readAll(err)};
}
#else
void execWords(std::vector<std::string> words)
{
    // The pointers lead into words, which must stay unchanged until execvp; a null pointer ends
    // the list.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Unlike exit, _exit neither flushes stdio buffers nor runs exit handlers copied from the
    // parent.
    _exit(121);
}

pid_t startTool(const ScratchDir &dir, const std::vector<std::string> &args, const std::string &out,
                const std::string &err, const std::vector<std::string> &before)
{
    std::vector<std::string> words = before;
    words.push_back(ZRVTOOL_EXE);
    words.insert(words.end(), args.begin(), args.end());
    const pid_t child = fork();
    if (child == 0) {
        // Opened before chdir, so relative names mean the caller's directory, where readAll later
        // looks for them too.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.path().c_str()) != 0)
            _exit(120);
        execWords(words);
    }
    return child;
}

Outcome runToolProcess(const ScratchDir &dir, const std::vector<std::string> &args, const std::string &out,
                       const std::string &err, int seconds, const std::vector<std::string> &before)
{
    const pid_t child = startTool(dir, args, out, err, before);
    if (child < 0)
        return {-1, "", "fork failed"};
    int status = 0;
    pid_t waited = 0;
    // Polls every 10 ms, so 60 seconds allow 6000 tries; waitpid gives 0 while the child still
    // runs.
    for (int i = 0; i < seconds * 100 && (waited = waitpid(child, &status, WNOHANG)) == 0; ++i)
        usleep(10000);
    if (waited == 0) {
        kill(child, SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie.
        waitpid(child, &status, 0);
        return {-1, "", "did not end in " + std::to_string(seconds) + " seconds"};
    }
    if (waited != child || !WIFEXITED(status))
        return {-1, "", "did not exit"};
    return {WEXITSTATUS(status), readAll(out), readAll(err)};
}
#endif

} // namespace zrvtest
