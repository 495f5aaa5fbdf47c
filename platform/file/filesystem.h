// FileSystem is the seam the program and the companion tool reach files
// through, so another OS (or a test) can supply its own.
#pragma once

#include "osfile.h"
#include "reasons.h"
#include "waits.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrv {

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

    // The same, but a file the program holds and has admitted readers to
    // (OsFile::admitReaders) is read too: between two of its saves, waiting
    // kReaderWaitMilliseconds for one under way (kBeingSavedReason), and
    // keeping the next one off until the file is closed, so that what is read
    // is a state the file had. Refused as openShared is by any other writer
    // (a copy of the program from before readers were admitted). This one
    // opens through openShared.
    virtual std::unique_ptr<OsFile> openSharedWhileHeld(const std::string &name) { return openShared(name); }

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

    // Makes name a new, empty file, open for reading and writing and locked
    // exclusively, for a file that belongs beside another (a save journal):
    // nothing when anything is at the name already, a symbolic link too,
    // dangling or not, which is never followed. Nothing else is created.
    // Throws FileError on any other failure. This one, with no links, opens
    // through openLocked when exists() finds nothing.
    virtual std::unique_ptr<OsFile> createOwnFile(const std::string &name);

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
