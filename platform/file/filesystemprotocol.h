// How the native file systems open, lock and replace files, written once over
// the few primitives each system supplies. A primitive does one system call
// (or a fixed few) and reports what happened; the protocol decides what that
// means: a reader or a writer holding the file, a name renamed over meanwhile,
// a created file to remove again, a stale temporary to clear away.
#pragma once

#include "filesystem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

// What a name or a handle leads to, as far as the system tells.
enum class EntryKind { Regular, Directory, Device, Fifo, Pipe, Socket, Other };

// The text a refusal gives for kind, with its article ("a device").
std::string kindText(EntryKind kind);

// A file's identity on its system: its volume and its number there.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity &) const = default;
};

// Where a name leads against the open file, from the identity the name has
// now (none: it leads nowhere). Inline for the check every save makes.
[[gnu::always_inline]] inline NameLeads nameLeads(const std::optional<FileIdentity> &named, const FileIdentity &opened)
{
    if (!named)
        return NameLeads::Nowhere;
    return *named == opened ? NameLeads::Here : NameLeads::Elsewhere;
}

// Opens again this many times when the name changes under the open.
inline constexpr int kOpenAttempts = 10;

enum class LockMode { Exclusive, Shared };

// Whether a lock was granted without waiting; a failure of the call itself throws.
enum class LockOutcome { Taken, Conflicts };

// Beside its whole-file lock (tryLock), a file the program holds for writing
// and reads may go on in has two locks of one byte each, far past any record
// so that no read of the records meets them (Windows locks keep reads out
// too): the program holds Writer exclusively for as long as it has the file,
// once it admits readers, which tells a reader the holder of the whole-file
// lock is a program that keeps to Save; and it holds Save exclusively around
// each save, which a reader holds shared while it reads the file through.
enum class LockRange { Writer, Save };

// Where a range's byte is: past 2^62, beyond the last record (below 2^39)
// and the whole-file lock's byte on Windows (at 2^62).
[[gnu::always_inline]] constexpr std::uint64_t lockOffset(LockRange range)
{
    return (std::uint64_t(1) << 62) + (range == LockRange::Writer ? 1 : 2);
}

// One open handle of the system. Its failures are thrown as FileError of the
// action it was opened for; destroying it lets go of its lock and closes it,
// which can lose no data: a handle that writes is handed on through intoFile.
class NativeHandle {
public:
    virtual ~NativeHandle() = default;

    virtual EntryKind kind() = 0;
    virtual std::uint64_t size() = 0;
    virtual LockOutcome tryLock(LockMode mode) = 0;
    virtual void unlock() = 0;
    virtual LockOutcome tryLockRange(LockRange range, LockMode mode) = 0;
    virtual void unlockRange(LockRange range) = 0;
    virtual FileIdentity identity() = 0;
    // Reads on from where the last read ended; 0 at the end.
    virtual std::size_t read(std::span<std::byte> buffer) = 0;
    // Makes the directory entry of a file just created durable.
    virtual void syncNewEntry() = 0;
    // The open file under name, taking the handle and its lock over.
    virtual std::unique_ptr<OsFile> intoFile(const std::string &name) = 0;
};

// A handle from an open that may have created the file.
struct OpenedForWriting {
    std::unique_ptr<NativeHandle> handle;
    bool created = false;
};

// The FileSystem calls whose policy is the same on every system, over the
// primitives a system supplies.
class FileSystemProtocol : public FileSystem {
public:
    std::unique_ptr<OsFile> openLocked(const std::string &name) override;
    std::unique_ptr<OsFile> openShared(const std::string &name) override;
    std::unique_ptr<OsFile> openSharedWhileHeld(const std::string &name) override;
    bool writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace) override;
    std::optional<std::vector<std::byte>> readWholeFile(const std::string &name) override;
    std::optional<SmallFile> readSmallFile(const std::string &name, std::size_t maxSize) override;
    std::unique_ptr<OsFile> createOwnFile(const std::string &name) override;

protected:
    // Called between the open and the lock of openLocked, for tests that
    // change the name in that moment.
    virtual void beforeLock(const std::string &) {}

    // What name leads to before it is opened, as far as the system can tell
    // without opening it (so that a device is never opened): nothing when it
    // leads nowhere. size where the system tells it.
    struct Entry {
        EntryKind kind = EntryKind::Regular;
        std::optional<std::uint64_t> size;
    };
    virtual std::optional<Entry> entryBeforeOpen(const std::string &name, FileAction action) = 0;
    // Whether the opens look at the name before opening it: where looking
    // cannot tell a device from a file, the open handle alone is checked.
    virtual bool looksBeforeOpening() const = 0;

    // Opens name for reading and writing, creating it when missing.
    virtual OpenedForWriting openForWriting(const std::string &name) = 0;
    // Creates name for reading and writing in the same step that finds it
    // free, never through a link at it; null when anything is there.
    virtual std::unique_ptr<NativeHandle> createNew(const std::string &name) = 0;
    // Opens an existing name for reading; null when it is missing and
    // mayBeMissing, a FileError when missing otherwise.
    virtual std::unique_ptr<NativeHandle> openForReading(const std::string &name, FileAction action,
                                                         bool mayBeMissing) = 0;
    // Whether a handle of a file read whole is checked for its kind.
    virtual bool refusesOtherKindsWhole() const = 0;
    // What name leads to now, through links; nothing when it leads nowhere.
    virtual std::optional<FileIdentity> identityOfName(const std::string &name, FileAction action) = 0;
    // Removes a file this open created, as far as it can: the open is failing.
    virtual void removeCreated(const std::string &name) noexcept = 0;

private:
    // Refuses, before the open, a name that leads to no regular file; a name
    // that cannot be looked at is left for the open to tell of.
    void refuseBeforeOpening(const std::string &name);
    // Null when the name led to another file once the lock was held.
    std::unique_ptr<OsFile> tryOpenLocked(const std::string &name, bool lastAttempt);
    std::unique_ptr<OsFile> openShared(const std::string &name, bool whileHeld);
};

// The temporaries of a new file are named ".BASE.PID-N.tmp" beside BASE, so
// that a later run can tell whose they are and whether their writer lives.
std::string temporaryName(const std::string &base, std::uint64_t pid, unsigned serial);

// Replacing writers of BASE lock ".BASE.lock" beside it, a file that stays
// there empty once made.
std::string lockFileName(const std::string &base);

// The process id in a temporary's name for base, or 0 when entry is not one of
// base's or names an id above maxPid.
std::uint64_t temporaryOwner(std::string_view entry, const std::string &base, std::uint64_t maxPid);

// Gives a new temporary of base a name: tryCreate makes it under the name it
// is given, returning false when that name is taken (a temporary of a live
// process that had our id before us); on the last attempt it throws instead.
std::string createTemporary(const std::string &base, std::uint64_t pid,
                            const std::function<bool(const std::string &, bool lastAttempt)> &tryCreate);

// What a directory offers for clearing the temporaries of base.
class TemporaryListing {
public:
    virtual ~TemporaryListing() = default;
    // The entries that may be base's temporaries; nothing when the directory
    // may be written in but not listed (it keeps what it holds).
    virtual std::optional<std::vector<std::string>> listTemporaries(const std::string &base) = 0;
    virtual bool processAlive(std::uint64_t pid) = 0;
    // Removes entry; one that is gone already or not ours to remove stays
    // quietly, as the write goes on.
    virtual void removeTemporary(const std::string &entry) = 0;
};

// Removes the temporaries of base that processes no longer running left: a
// writer killed where the system could not keep its file unnamed.
void removeStaleTemporaries(TemporaryListing &directory, const std::string &base, std::uint64_t self,
                            std::uint64_t maxPid);

// A new file written front to back in large pieces, whatever the caller's
// pieces are.
class StreamingNewFile : public NewFile {
public:
    void write(std::span<const std::byte> data) override;

protected:
    // Writes all of data at offset or throws.
    virtual void writeAt(std::uint64_t offset, std::span<const std::byte> data) = 0;
    // Writes what is buffered.
    void flush();

private:
    static constexpr std::size_t kBufferSize = 1 << 16;
    std::uint64_t m_size = 0;
    std::vector<std::byte> m_buffer;
};

} // namespace zrv
