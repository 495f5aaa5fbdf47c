// How long a file's open or replacement waits for another program holding
// it, and the waits themselves.
#pragma once

#include <functional>

namespace zrv {

// A reader holds its lock only while it reads the file through, which is over
// in milliseconds; an exclusive open waits this long for it.
inline constexpr int kReaderWaitMilliseconds = 2000;

enum class LockAttempt { Taken, HeldByReaders, HeldByWriter };

// Calls attempt until it is not HeldByReaders, sleeping briefly in between, for
// at most kReaderWaitMilliseconds; returns the last outcome.
LockAttempt waitOutReaders(const std::function<LockAttempt()> &attempt);

// A tool that replaces a file (adding to it, merging onto it, --force) keeps
// other replacing writers of it out from before it reads the file until the
// new one is in place, so that none of them builds on a file another is
// about to replace; a second one waits this long for the first.
inline constexpr int kWriterWaitMilliseconds = 10000;

// Calls attempt until it returns true, sleeping briefly in between, for at
// most milliseconds; returns whether it did.
bool waitUntil(int milliseconds, const std::function<bool()> &attempt);

} // namespace zrv
