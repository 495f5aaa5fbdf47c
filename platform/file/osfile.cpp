#include "osfile.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace zrv {

namespace {

const char *verb(FileAction action)
{
    switch (action) {
    case FileAction::Open: return "opened";
    case FileAction::Read: return "read";
    case FileAction::Write: return "written";
    case FileAction::Close: return "closed";
    }
    return "used";
}

} // namespace

FileError::FileError(FileAction action, const std::string &fileName, const std::string &reason)
    : std::runtime_error("The data file " + fileName + " could not be " + verb(action) + ".\n\n" + reason)
    , m_action(action)
    , m_reason(reason)
{
}

LockAttempt waitOutReaders(const std::function<LockAttempt()> &attempt)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReaderWaitMilliseconds);
    for (;;) {
        const LockAttempt outcome = attempt();
        if (outcome != LockAttempt::HeldByReaders || Clock::now() >= deadline)
            return outcome;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string systemReason(int errorNumber)
{
    return std::strerror(errorNumber);
}

} // namespace zrv
