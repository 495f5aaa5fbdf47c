// The data file as the operating system offers it: an open, locked file read
// and written at 64-bit byte offsets, and whole new files written in one piece.
// FileSystem is the seam the program and the companion tool reach files
// through, so another OS (or a test) can supply its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

enum class FileAction { Open, Read, Write, Close };

// What a file is to the program, which its failures are told by.
enum class FileKind {
    DataFile,  // a notebook
    Journal,   // the save journal beside one (savejournal.h), or one kept aside
    Temporary, // among the system's temporary files; named by its directory, when known
};

// Every failure of a file, with the system's own reason. The file systems
// take every file they are asked for as a data file, and their temporaries
// as such; a caller that knows a file to be another kind tells it with
// asKind or fileOfKind.
class FileError : public std::runtime_error {
public:
    FileError(FileAction action, const std::string &fileName, const std::string &reason,
              FileKind kind = FileKind::DataFile);

    FileAction action() const { return m_action; }
    FileKind kind() const { return m_kind; }
    const std::string &fileName() const { return m_fileName; }
    const std::string &reason() const { return m_reason; }

    // The same failure, told of a file of that kind.
    FileError as(FileKind kind) const { return FileError(m_action, m_fileName, m_reason, kind); }

private:
    FileAction m_action;
    FileKind m_kind;
    std::string m_fileName;
    std::string m_reason;
};

// Runs step; a FileError it throws is told as one of a file of that kind.
template <typename Step>
decltype(auto) asKind(FileKind kind, Step &&step)
{
    try {
        return step();
    } catch (const FileError &e) {
        throw e.as(kind);
    }
}

// The system's text for an errno value.
std::string systemReason(int errorNumber);

// A message of paragraphs (FileError's, a message box's) on one line, for
// standard error: each blank line between two paragraphs becomes a space.
std::string oneLine(std::string_view message);

// The reason given when another copy of the program holds the file's lock.
inline constexpr const char *kAlreadyOpenReason =
    "It is already open in another copy of the program. Close that copy and start again.";

// The reason given when readers (such as zrvtool) still hold the file's shared
// lock after the open has waited kReaderWaitMilliseconds for them.
inline constexpr const char *kHeldByReaderReason =
    "It is being read by another program, such as zrvtool. Wait until it is done and start again.";

// A reader holds its lock only while it reads the file through, which is over
// in milliseconds; an exclusive open waits this long for it.
inline constexpr int kReaderWaitMilliseconds = 2000;

enum class LockAttempt { Taken, HeldByReaders, HeldByWriter };

// Calls attempt until it is not HeldByReaders, sleeping briefly in between, for
// at most kReaderWaitMilliseconds; returns the last outcome.
LockAttempt waitOutReaders(const std::function<LockAttempt()> &attempt);

// The reason a reader or a replacing write is refused while the program holds
// the file (openShared, writeNewFile).
inline constexpr const char *kHeldForWritingReason =
    "It is open for writing in the notebook program. Close the program and try again.";

// A tool that replaces a file (adding to it, merging onto it, --force) keeps
// other replacing writers of it out from before it reads the file until the
// new one is in place, so that none of them builds on a file another is
// about to replace; a second one waits this long for the first.
inline constexpr int kWriterWaitMilliseconds = 10000;

// The reason a replacing write is refused when another kept it out for all
// of kWriterWaitMilliseconds.
inline constexpr const char *kBeingReplacedReason =
    "Another program, such as zrvtool, is writing a new copy of it. Wait until it is done and try again.";

// Calls attempt until it returns true, sleeping briefly in between, for at
// most milliseconds; returns whether it did.
bool waitUntil(int milliseconds, const std::function<bool()> &attempt);

// The reason a name that leads to something other than a regular file (a
// device, a FIFO, a socket, a directory) is refused; kind says which, with its
// article ("a device").
std::string notRegularFileReason(const std::string &kind);

// The reason an open is refused when the name kept leading to another file
// than the one just locked (it was being replaced, again and again).
inline constexpr const char *kReplacedWhileOpeningReason =
    "It was replaced by another file while it was being opened. Try again once nothing else is writing it.";

// What the name a file was opened by leads to now.
enum class NameLeads {
    Here,      // the open file
    Elsewhere, // another file: one was renamed or copied over the name
    Nowhere,   // nothing: the file was moved away or deleted
};

class OsFile {
public:
    virtual ~OsFile() = default;

    virtual const std::string &name() const = 0;
    virtual std::uint64_t size() = 0;
    // Fills as much of buffer as the file holds from offset; returns the count.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) = 0;
    // Writes all of data or throws.
    virtual void writeAt(std::uint64_t offset, std::span<const std::byte> data) = 0;
    // Data written so far is on the medium when this returns.
    virtual void sync() = 0;
    virtual void truncate(std::uint64_t size) = 0;
    // Releases the lock and the handle; further calls are errors.
    virtual void close() = 0;
    // Where name() leads now, through links. A writer holds its file for as
    // long as it runs, and another program may meanwhile rename a file over
    // the name, or remove it: the writes would then go into a file nobody
    // finds. Throws FileError (a write's) when the name cannot be looked up.
    // A file that wraps another asks that one; a file no name leads to (in
    // memory) answers Here.
    virtual NameLeads whereNameLeads() = 0;
};

// A new file written front to back, that takes its name only when whole.
// Destroyed before commit(), it leaves nothing under any name, except where
// the system offers no unnamed files: the temporary left by a writer that was
// killed is then removed by the next createNewFile of the same name.
class NewFile {
public:
    virtual ~NewFile() = default;
    // Appends data. Throws FileError.
    virtual void write(std::span<const std::byte> data) = 0;
    // Flushes the file to the medium and puts it under its name, as
    // writeNewFile describes: false, and nothing changed, when the name exists
    // and replacing was not asked for. Throws FileError. Call it once.
    virtual bool commit() = 0;
};

// The file, whose failures are told as those of a file of that kind.
std::unique_ptr<OsFile> fileOfKind(FileKind kind, std::unique_ptr<OsFile> file);

// A small file read whole, or what the name led to instead: readSmallFile.
struct SmallFile {
    std::vector<std::byte> bytes;
    // Empty when read; otherwise what it is, with its article: "a directory",
    // "a FIFO (a named pipe)", "a file of 8589934592 bytes".
    std::string notRead;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens name for reading and writing, creating it empty when missing, and
    // takes an exclusive lock without waiting. The file locked is the one the
    // name leads to once the lock is held (a file renamed over the name in
    // between is opened again). Only a regular file is opened: anything else
    // is refused before a byte is written. Throws FileError; a file the call
    // created is removed again when a later step of the open fails.
    virtual std::unique_ptr<OsFile> openLocked(const std::string &name) = 0;

    // Opens an existing file for reading only (never creating it) and takes a
    // shared lock without waiting, so any number of readers may hold it but not
    // while openLocked's exclusive lock is held. Regular files only, and the
    // one the name leads to once locked, as for openLocked. Throws FileError;
    // the refusal because of an exclusive holder says the program has the file open.
    virtual std::unique_ptr<OsFile> openShared(const std::string &name) = 0;

    // Makes name a new file holding exactly data, such that a crash at any
    // point leaves either the old state or the whole new file: data goes into
    // a temporary file in the same directory, is flushed to the medium, and the
    // temporary is renamed into place, after which the directory is flushed.
    // When name already exists and replace is false, nothing is written and
    // false is returned; the check and the rename are one step, so a file that
    // appears meanwhile is not written over either. When replace is true, a
    // file that openLocked holds is refused rather than replaced under its
    // holder. Any other failure throws FileError; the temporary is removed on
    // every failure, and name is left as it was unless only the final flush of
    // the directory failed (the new file is then whole but maybe not durable).
    // A replaced file's permission bits carry over to the new one, but never a
    // set-user-ID or set-group-ID bit; so does its owner where the system lets
    // this process give it away (as root on POSIX).
    virtual bool writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace) = 0;

    // The same, written piece by piece: the checks that need no data (the
    // directory, a replaced file held by the program) are made here, and the
    // name is taken by commit(). With replace, other replacing writers of
    // the name are kept out from here until commit() is through or the object
    // is gone, waiting kWriterWaitMilliseconds for one under way
    // (kBeingReplacedReason), so a caller may read the file it replaces in
    // between and build on it. This one keeps the data in memory and hands
    // it to writeNewFile; the native file systems write as they go.
    virtual std::unique_ptr<NewFile> createNewFile(const std::string &name, bool replace);

    // A file for this process alone, read and written like an open one, that
    // no name leads to and that is gone once closed or once the process ends:
    // room for data that comes as a stream but is read more than once. This
    // one keeps it in memory; the native file systems put it among the
    // system's temporary files. Its name() is the directory it is in, as far
    // as known, and its failures are told as a temporary file's. Throws
    // FileError.
    virtual std::unique_ptr<OsFile> createScratchFile();

    // Whether both names lead (through links) to one existing file; false when
    // either does not exist. Throws FileError when a name cannot be looked up.
    virtual bool sameFile(const std::string &a, const std::string &b) = 0;

    // The name of what name leads to through symbolic links, the directory it
    // is in included: name itself when it is no link (nor leads nowhere).
    // Files that belong to a file, such as its journal, are found beside it
    // there. Throws FileError when a link cannot be read. This one has no
    // links and gives name.
    virtual std::string resolvedName(const std::string &name);

    // Whether name leads (through links) to anything: a file, a directory, a
    // device; false for a dangling link. Throws FileError when the name cannot
    // be looked up.
    virtual bool exists(const std::string &name) = 0;

    // The whole content of name, read without a lock; nothing when there is no
    // such file. Throws FileError on any other failure.
    virtual std::optional<std::vector<std::byte>> readWholeFile(const std::string &name) = 0;

    // The content of name when it leads (through links) to a regular file of
    // at most maxSize bytes, read without a lock; when it leads to anything
    // else, nothing is read from it (nor is a device or FIFO opened) and
    // notRead says what it is. Nothing when there is no such file. Throws
    // FileError on any other failure. This one reads through readWholeFile.
    virtual std::optional<SmallFile> readSmallFile(const std::string &name, std::size_t maxSize);

    // Gives what from names (a file of any kind, not followed through a link)
    // the name to in the same directory, durably; false, and nothing changed,
    // when to exists. Throws FileError on any other failure. This one copies
    // a regular file through readWholeFile and writeNewFile.
    virtual bool renameFile(const std::string &from, const std::string &to);

    // Removes name and makes the removal durable (the directory is flushed);
    // false when there was no such file. Throws FileError on any other failure.
    virtual bool removeFile(const std::string &name) = 0;
};

} // namespace zrv
