// The program's own reasons for refusing a file, where the system gives none.
#pragma once

#include <string>

namespace zrv {

// The reason given when another copy of the program holds the file's lock.
inline constexpr const char *kAlreadyOpenReason =
    "It is already open in another copy of the program. Close that copy and start again.";

// The reason given when readers (such as zrvtool) still hold the file's shared
// lock after the open has waited kReaderWaitMilliseconds for them.
inline constexpr const char *kHeldByReaderReason =
    "It is being read by another program, such as zrvtool. Wait until it is done and start again.";

// The reason a reader or a replacing write is refused while the program holds
// the file (openShared, writeNewFile).
inline constexpr const char *kHeldForWritingReason =
    "It is open for writing in the notebook program. Close the program and try again.";

// The reason a reader beside the program is refused when one save kept it
// out for all of kReaderWaitMilliseconds.
inline constexpr const char *kBeingSavedReason =
    "The notebook program is saving into it. Wait a moment and try again.";

// The reason the program's save is refused when a reader (such as zrvtool)
// kept it out for all of kReaderWaitMilliseconds: nothing is written, and
// the save can be made again.
inline constexpr const char *kSaveHeldByReaderReason =
    "It is being read by another program, such as zrvtool. Wait until it is done and save again.";

// The reason a replacing write is refused when another kept it out for all
// of kWriterWaitMilliseconds.
inline constexpr const char *kBeingReplacedReason =
    "Another program, such as zrvtool, is writing a new copy of it. Wait until it is done and try again.";

// The reason a name that leads to something other than a regular file (a
// device, a FIFO, a socket, a directory) is refused; kind says which, with its
// article ("a device").
std::string notRegularFileReason(const std::string &kind);

// The reason a replacing write is refused when the lock file its writers
// share (lockName, beside it) is kind ("a symbolic link") instead of a file.
std::string lockFileNotRegularReason(const std::string &lockName, const std::string &kind);

// The reason a new file is refused in a directory this user may write in
// but not read, which is read to flush the new file's name to disk.
std::string unreadableDirectoryReason(const std::string &directory);

// The reason an open is refused when the name kept leading to another file
// than the one just locked (it was being replaced, again and again).
inline constexpr const char *kReplacedWhileOpeningReason =
    "It was replaced by another file while it was being opened. Try again once nothing else is writing it.";

} // namespace zrv
