#include "posixfilesystem.h"

#include <optional>
#include <utility>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrv {

namespace {

[[noreturn]] void fail(FileAction action, const std::string &name, int errorNumber, FileKind kind = FileKind::DataFile)
{
    throw FileError(action, name, systemReason(errorNumber), kind);
}

std::string directoryOf(const std::string &name)
{
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string baseOf(const std::string &name)
{
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::Regular;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return EntryKind::Device;
    if (S_ISFIFO(mode))
        return EntryKind::Fifo;
    if (S_ISSOCK(mode))
        return EntryKind::Socket;
    return EntryKind::Other;
}

FileIdentity identityOf(const struct stat &st)
{
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// Where the name leads now against the open file: a file renamed over the
// name between the open and the lock, or while the program holds it, would
// leave the lock and the writes on a file nobody finds. action is what a
// failure is told as.
// Inlined into the check every save makes: the call would cost as much as the rest.
[[gnu::always_inline]] inline std::optional<FileIdentity> identityOfName(const std::string &name, FileAction action)
{
    struct stat named; // filled by stat()
    if (::stat(name.c_str(), &named) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(action, name, errno);
    }
    return identityOf(named);
}

// What name leads to (through links) into st; false when nothing is there.
bool lookUp(const std::string &name, struct stat &st)
{
    if (::stat(name.c_str(), &st) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    fail(FileAction::Open, name, errno);
}

// A descriptor only read from or used for its lock: closing it can lose no data.
class ReadHandle {
public:
    explicit ReadHandle(int fd = -1) : m_fd(fd) {}
    ~ReadHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadHandle(const ReadHandle &) = delete;
    ReadHandle &operator=(const ReadHandle &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Takes (F_RDLCK, F_WRLCK) or gives back (F_UNLCK) range's byte as an open
// file description lock, apart from flock()'s and going with the descriptor.
LockOutcome tryRangeLock(int fd, LockRange range, short type, FileAction action, const std::string &name)
{
    struct flock byte {};
    byte.l_type = type;
    byte.l_whence = SEEK_SET;
    byte.l_start = off_t(lockOffset(range));
    byte.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &byte) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EACCES)
            return LockOutcome::Conflicts;
        fail(action, name, errno);
    }
    return LockOutcome::Taken;
}

class PosixFile : public OsFile {
public:
    PosixFile(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
    // opened: the identity of fd at the open, which stays true of it.
    PosixFile(int fd, std::string name, const FileIdentity &opened) : PosixFile(fd, std::move(name))
    {
        m_opened = opened;
        m_openedKnown = true;
    }
    ~PosixFile() override
    {
        if (m_fd >= 0)
            ::close(m_fd); // only reached when close() was never called: nothing is pending
    }

    const std::string &name() const override { return m_name; }

    std::uint64_t size() override
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            fail(FileAction::Read, m_name, errno);
        return std::uint64_t(st.st_size);
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::pread(m_fd, buffer.data() + done, buffer.size() - done, off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(FileAction::Read, m_name, errno);
            }
            if (n == 0)
                break;
            done += std::size_t(n);
        }
        return done;
    }

    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        if (offset > std::uint64_t(LLONG_MAX) - data.size())
            fail(FileAction::Write, m_name, EFBIG);
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(m_fd, data.data() + done, data.size() - done, off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(FileAction::Write, m_name, errno);
            }
            if (n == 0)
                fail(FileAction::Write, m_name, ENOSPC);
            done += std::size_t(n);
        }
    }

    void sync() override
    {
        if (::fdatasync(m_fd) != 0 && errno != EINVAL) // EINVAL: a device that keeps no data to sync
            fail(FileAction::Write, m_name, errno);
    }

    void truncate(std::uint64_t size) override
    {
        if (::ftruncate(m_fd, off_t(size)) != 0)
            fail(FileAction::Write, m_name, errno);
    }

    void close() override
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            fail(FileAction::Close, m_name, errno);
    }

    // Asked at every save, so the open file's identity is kept, not asked again.
    NameLeads whereNameLeads() override
    {
        if (!m_openedKnown) {
            struct stat st {};
            if (::fstat(m_fd, &st) != 0)
                fail(FileAction::Write, m_name, errno);
            m_opened = identityOf(st);
            m_openedKnown = true;
        }
        return nameLeads(identityOfName(m_name, FileAction::Write), m_opened);
    }

    void admitReaders() override
    {
        // Only a second holder of the whole-file lock could hold it.
        if (tryRangeLock(m_fd, LockRange::Writer, F_WRLCK, FileAction::Open, m_name) == LockOutcome::Conflicts)
            throw FileError(FileAction::Open, m_name, kAlreadyOpenReason);
    }
    // The calls every save makes, kept to the system calls themselves: the
    // locks' descriptions are made once.
    bool beginSave() override { return ::fcntl(m_fd, F_OFD_SETLK, &m_saveLock) == 0 || lockSaveAgain(F_WRLCK); }
    void endSave() override
    {
        if (::fcntl(m_fd, F_OFD_SETLK, &m_saveUnlock) != 0)
            lockSaveAgain(F_UNLCK);
    }

private:
    // After a refusal: whether it was a reader's, or what the system said.
    [[gnu::noinline, gnu::cold]] bool lockSaveAgain(short type)
    {
        return tryRangeLock(m_fd, LockRange::Save, type, FileAction::Write, m_name) == LockOutcome::Taken;
    }

    static struct flock saveRange(short type)
    {
        struct flock byte {};
        byte.l_type = type;
        byte.l_whence = SEEK_SET;
        byte.l_start = off_t(lockOffset(LockRange::Save));
        byte.l_len = 1;
        return byte;
    }

    int m_fd;
    std::string m_name;
    FileIdentity m_opened;
    bool m_openedKnown = false;
    struct flock m_saveLock = saveRange(F_WRLCK);
    struct flock m_saveUnlock = saveRange(F_UNLCK);
};

// Takes or gives back a flock() lock without waiting.
LockOutcome tryFlock(int fd, int operation, FileAction action, const std::string &name)
{
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return LockOutcome::Conflicts;
        fail(action, name, errno);
    }
    return LockOutcome::Taken;
}

// Makes the entries of name's directory durable; EINVAL: a file system that
// keeps nothing to sync.
void syncDirectoryOf(const std::string &name, FileAction action)
{
    const ReadHandle dir(::open(directoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(action, name, errno);
    if (::fsync(dir.get()) != 0 && errno != EINVAL)
        fail(action, name, errno);
}

// A descriptor opened by the protocol; its flock() lock goes with it.
class PosixHandle : public NativeHandle {
public:
    PosixHandle(int fd, const std::string &name, FileAction action) : m_fd(fd), m_name(name), m_action(action) {}
    ~PosixHandle() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PosixHandle(const PosixHandle &) = delete;
    PosixHandle &operator=(const PosixHandle &) = delete;

    EntryKind kind() override { return kindOf(status().st_mode); }
    std::uint64_t size() override { return std::uint64_t(status().st_size); }
    LockOutcome tryLock(LockMode mode) override
    {
        return tryFlock(m_fd, mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH, m_action, m_name);
    }
    void unlock() override
    {
        if (::flock(m_fd, LOCK_UN) != 0)
            fail(m_action, m_name, errno);
    }
    LockOutcome tryLockRange(LockRange range, LockMode mode) override
    {
        return tryRangeLock(m_fd, range, mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK, m_action, m_name);
    }
    void unlockRange(LockRange range) override { tryRangeLock(m_fd, range, F_UNLCK, m_action, m_name); }
    FileIdentity identity() override
    {
        m_identity = identityOf(status());
        return *m_identity;
    }
    std::size_t read(std::span<std::byte> buffer) override
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
            if (n >= 0)
                return std::size_t(n);
            if (errno != EINTR)
                fail(m_action, m_name, errno);
        }
    }
    void syncNewEntry() override { syncDirectoryOf(m_name, m_action); }
    std::unique_ptr<OsFile> intoFile(const std::string &name) override
    {
        const int fd = std::exchange(m_fd, -1);
        if (m_identity)
            return std::make_unique<PosixFile>(fd, name, *m_identity);
        return std::make_unique<PosixFile>(fd, name);
    }

private:
    struct stat status()
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            fail(m_action, m_name, errno);
        return st;
    }

    int m_fd;
    std::string m_name;
    FileAction m_action;
    std::optional<FileIdentity> m_identity;
};

// The entries of a new file's directory, opened as m_dir.
class PosixTemporaries : public TemporaryListing {
public:
    PosixTemporaries(int dir, const std::string &name) : m_dir(dir), m_name(name) {}

    std::optional<std::vector<std::string>> listTemporaries(const std::string &) override
    {
        const int listing = ::openat(m_dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0 && errno == EACCES)
            return std::nullopt;
        if (listing < 0)
            fail(FileAction::Write, m_name, errno);
        DIR *entries = ::fdopendir(listing);
        if (!entries) {
            const int e = errno;
            ::close(listing);
            fail(FileAction::Write, m_name, e);
        }
        std::vector<std::string> names;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(entries);
            if (!entry)
                break;
            names.emplace_back(entry->d_name);
        }
        const int listError = errno;
        ::closedir(entries);
        if (listError != 0)
            fail(FileAction::Write, m_name, listError);
        return names;
    }

    // EPERM: a process of another user's, alive.
    bool processAlive(std::uint64_t pid) override { return !(::kill(pid_t(pid), 0) != 0 && errno == ESRCH); }

    void removeTemporary(const std::string &entry) override
    {
        // ENOENT: another run removed it first. One this user may not remove
        // (another's, in a shared directory) stays.
        if (::unlinkat(m_dir, entry.c_str(), 0) != 0 && errno != ENOENT && errno != EACCES && errno != EPERM)
            fail(FileAction::Write, m_name, errno);
    }

private:
    int m_dir;
    const std::string &m_name;
};

// A new file in the directory of its name. Where the file system allows it,
// the file has no name at all until commit() links it in (O_TMPFILE), so a
// kill leaves nothing behind; elsewhere it is a named temporary renamed into
// place, removed again by the next run when its writer was killed.
class PosixNewFile : public StreamingNewFile {
public:
    PosixNewFile(const std::string &name, bool replace) : m_name(name), m_base(baseOf(name)), m_replace(replace)
    {
        if (m_base.empty() || m_base == "." || m_base == "..")
            fail(FileAction::Write, name, EISDIR);
        // Everything below is relative to the directory as opened here, so the
        // temporary and the final name cannot end up in two different places.
        const std::string directory = directoryOf(name);
        m_dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dir < 0) {
            // A directory this user may write in but not read: the new name
            // could be made, but not flushed to disk with the directory.
            const int error = errno;
            if (error == EACCES && ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
                throw FileError(FileAction::Write, name, unreadableDirectoryReason(directory));
            fail(FileAction::Write, name, error);
        }
        // Only a regular file is replaced, so anything else is refused before
        // it is opened (a device is never opened at all). A link at the name
        // is replaced itself, not followed: a caller that means what it leads
        // to names that.
        struct stat there {};
        if (m_replace && ::fstatat(m_dir, m_base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode)
            && !S_ISLNK(there.st_mode)) {
            release();
            refuseNotRegular(there);
        }
        try {
            open();
        } catch (const FileError &) {
            release();
            throw;
        }
    }

    ~PosixNewFile() override { release(); }

    PosixNewFile(const PosixNewFile &) = delete;
    PosixNewFile &operator=(const PosixNewFile &) = delete;

    bool commit() override
    {
        flush();
        m_file->sync();
        if (m_temp.empty())
            return linkUnnamed();
        m_file->close();
        return renameTemporary();
    }

protected:
    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override { m_file->writeAt(offset, data); }

private:
    void open()
    {
        // The shared lock on the file being replaced is held until it is gone,
        // so the program cannot start on it in between either.
        struct stat old {};
        if (m_replace) {
            lockOutOtherReplacers();
            // O_NOFOLLOW, ELOOP: a link, replaced with nothing opened through
            // it. O_NONBLOCK: a FIFO put there does not hang the open, and is
            // refused once open.
            m_old = ::openat(m_dir, m_base.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
            if (m_old < 0 && errno != ENOENT && errno != ELOOP)
                fail(FileAction::Write, m_name, errno);
            if (m_old >= 0 && ::fstat(m_old, &old) != 0)
                fail(FileAction::Write, m_name, errno);
            if (m_old >= 0 && !S_ISREG(old.st_mode))
                refuseNotRegular(old);
            if (m_old >= 0 && tryFlock(m_old, LOCK_SH, FileAction::Write, m_name) == LockOutcome::Conflicts)
                throw FileError(FileAction::Write, m_name, kHeldForWritingReason);
        }
        PosixTemporaries temporaries(m_dir, m_name);
        removeStaleTemporaries(temporaries, m_base, std::uint64_t(::getpid()), INT_MAX);

        int fd = ::openat(m_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        struct stat linkable {};
        if (fd >= 0 && ::fstatat(AT_FDCWD, procPath(fd).c_str(), &linkable, 0) != 0) {
            ::close(fd); // no /proc to link it in through
            fd = -1;
        }
        m_unnamed = fd;
        // EOPNOTSUPP, EISDIR, EINVAL: a file system or kernel without unnamed files.
        if (fd < 0) {
            m_temp = createTemporary(m_base, std::uint64_t(::getpid()), [&](const std::string &temp, bool last) {
                fd = ::openat(m_dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0 && (errno != EEXIST || last))
                    fail(FileAction::Write, m_name, errno);
                return fd >= 0;
            });
        }
        m_file = std::make_unique<PosixFile>(fd, m_name);
        if (m_old >= 0)
            keepOwnerAndMode(fd, old);
    }

    // Told as the reader of the file to add to tells it, but for a directory,
    // which the tool refuses as an output before that.
    [[noreturn]] void refuseNotRegular(const struct stat &st)
    {
        throw FileError(S_ISDIR(st.st_mode) ? FileAction::Write : FileAction::Open, m_name,
                        notRegularFileReason(kindText(kindOf(st.st_mode))));
    }

    // Writers that replace a name keep each other out through an exclusive
    // flock() on a lock file of its own beside it, so that writers of other
    // files in the directory go on. Not the file itself: it is the one to be
    // replaced, its lock would stay on it once it is gone, and an exclusive
    // lock on it would keep readers out too. The lock file stays (removing it
    // would let a writer lock a file another has just unlinked); its lock
    // goes with m_lock.
    void lockOutOtherReplacers()
    {
        const std::string lock = lockFileName(m_base);
        struct stat st {};
        if (::fstatat(m_dir, lock.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            refuseLockFile(lock, st);
        m_lock = ::openat(m_dir, lock.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (m_lock < 0 && errno == ELOOP) {
            st.st_mode = S_IFLNK;
            refuseLockFile(lock, st);
        }
        if (m_lock < 0)
            fail(FileAction::Write, m_name, errno);
        if (::fstat(m_lock, &st) != 0)
            fail(FileAction::Write, m_name, errno);
        if (!S_ISREG(st.st_mode))
            refuseLockFile(lock, st);
        const bool taken = waitUntil(kWriterWaitMilliseconds, [&] {
            return tryFlock(m_lock, LOCK_EX, FileAction::Write, m_name) == LockOutcome::Taken;
        });
        if (!taken)
            throw FileError(FileAction::Write, m_name, kBeingReplacedReason);
    }

    [[noreturn]] void refuseLockFile(const std::string &lock, const struct stat &st)
    {
        const std::string kind = S_ISLNK(st.st_mode) ? "a symbolic link" : kindText(kindOf(st.st_mode));
        throw FileError(FileAction::Write, m_name, lockFileNotRegularReason(lock, kind));
    }

    // The permission bits, but no set-user-ID or set-group-ID bit: those
    // would make the file one that runs with another's rights. The owner only
    // where this process may give a file away (as root); chown() comes first,
    // as it clears the mode's set-ID bits itself.
    void keepOwnerAndMode(int fd, const struct stat &old)
    {
        if (::geteuid() == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            fail(FileAction::Write, m_name, errno);
        if (::fchmod(fd, old.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) != 0)
            fail(FileAction::Write, m_name, errno);
    }

    static std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    bool linkUnnamed()
    {
        const std::string from = procPath(m_unnamed);
        if (!m_replace) {
            // The link refuses an existing name in the same step.
            if (::linkat(AT_FDCWD, from.c_str(), m_dir, m_base.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST)
                    return false;
                fail(FileAction::Write, m_name, errno);
            }
            m_file->close();
            syncDirectory();
            return true;
        }
        // No call links over an existing name: the whole file gets a temporary
        // name first and is renamed over the old one.
        m_temp = createTemporary(m_base, std::uint64_t(::getpid()), [&](const std::string &temp, bool last) {
            if (::linkat(AT_FDCWD, from.c_str(), m_dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            if (errno != EEXIST || last)
                fail(FileAction::Write, m_name, errno);
            return false;
        });
        m_file->close();
        return renameTemporary();
    }

    bool renameTemporary()
    {
        int rc = 0;
        if (m_replace) {
            rc = ::renameat(m_dir, m_temp.c_str(), m_dir, m_base.c_str());
        } else {
            rc = ::renameat2(m_dir, m_temp.c_str(), m_dir, m_base.c_str(), RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without a no-replace rename: a hard link refuses an
                // existing name just as atomically, and the temporary name goes after.
                rc = ::linkat(m_dir, m_temp.c_str(), m_dir, m_base.c_str(), 0);
                if (rc == 0 && ::unlinkat(m_dir, m_temp.c_str(), 0) != 0) {
                    const int e = errno;
                    ::unlinkat(m_dir, m_base.c_str(), 0);
                    fail(FileAction::Write, m_name, e);
                }
            }
        }
        if (rc != 0) {
            const int e = errno;
            if (e == EEXIST && !m_replace) {
                release();
                return false;
            }
            fail(FileAction::Write, m_name, e);
        }
        m_temp.clear();
        syncDirectory();
        return true;
    }

    void syncDirectory()
    {
        if (::fsync(m_dir) != 0 && errno != EINVAL)
            fail(FileAction::Write, m_name, errno);
        release();
    }

    // Closes what is open and removes a temporary that did not take the name.
    void release()
    {
        m_file.reset();
        if (!m_temp.empty() && m_dir >= 0)
            ::unlinkat(m_dir, m_temp.c_str(), 0);
        m_temp.clear();
        for (int *fd : {&m_old, &m_lock, &m_dir}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    std::string m_name;
    std::string m_base;
    bool m_replace;
    int m_dir = -1;
    int m_old = -1;
    int m_lock = -1; // the replacers' lock file, see lockOutOtherReplacers()
    int m_unnamed = -1; // the file's descriptor while it has no name, owned by m_file
    std::unique_ptr<PosixFile> m_file;
    std::string m_temp; // empty while the file has no name
};

} // namespace

std::optional<FileSystemProtocol::Entry> PosixFileSystem::entryBeforeOpen(const std::string &name, FileAction action)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(action, name, errno);
    }
    return Entry{kindOf(st.st_mode), std::uint64_t(st.st_size)};
}

OpenedForWriting PosixFileSystem::openForWriting(const std::string &name)
{
    bool created = false;
    // O_NONBLOCK: a FIFO put in place meanwhile must not hang the open; it is
    // refused once open. On a regular file the flag changes nothing.
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        // EEXIST: a link to a file not there yet, or another process created
        // the file in between; either way open what the name leads to now.
        if (fd < 0 && errno == EEXIST)
            fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_CREAT, 0666);
    }
    if (fd < 0)
        fail(FileAction::Open, name, errno);
    return {std::make_unique<PosixHandle>(fd, name, FileAction::Open), created};
}

// O_EXCL alone already refuses a link at the name, dangling or not;
// O_NOFOLLOW says so where the call is read.
std::unique_ptr<NativeHandle> PosixFileSystem::createNew(const std::string &name)
{
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return nullptr;
        fail(FileAction::Open, name, errno);
    }
    return std::make_unique<PosixHandle>(fd, name, FileAction::Open);
}

std::unique_ptr<NativeHandle> PosixFileSystem::openForReading(const std::string &name, FileAction action,
                                                              bool mayBeMissing)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT && mayBeMissing)
            return nullptr;
        fail(action, name, errno);
    }
    return std::make_unique<PosixHandle>(fd, name, action);
}

std::optional<FileIdentity> PosixFileSystem::identityOfName(const std::string &name, FileAction action)
{
    return zrv::identityOfName(name, action);
}

void PosixFileSystem::removeCreated(const std::string &name) noexcept
{
    ::unlink(name.c_str());
}

std::unique_ptr<NewFile> PosixFileSystem::createNewFile(const std::string &name, bool replace)
{
    return std::make_unique<PosixNewFile>(name, replace);
}

std::unique_ptr<OsFile> PosixFileSystem::createScratchFile()
{
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    constexpr FileKind kind = FileKind::Temporary;
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unnamed at once.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail(FileAction::Open, dir, errno, kind);
        std::string name = dir + "/zrvtool-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            fail(FileAction::Open, dir, errno, kind);
        if (::unlink(name.c_str()) != 0) {
            const int error = errno;
            ::close(fd);
            fail(FileAction::Open, dir, error, kind);
        }
    }
    return fileOfKind(kind, std::make_unique<PosixFile>(fd, dir));
}

bool PosixFileSystem::sameFile(const std::string &a, const std::string &b)
{
    struct stat sa {};
    struct stat sb {};
    return lookUp(a, sa) && lookUp(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string PosixFileSystem::resolvedName(const std::string &name)
{
    // Link by link, as the system follows them, up to its own limit; a
    // relative target is taken from the directory of the link.
    std::string at = name;
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return at;
            fail(FileAction::Open, name, errno);
        }
        if (!S_ISLNK(st.st_mode))
            return at;
        std::string target(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length < 0)
            fail(FileAction::Open, name, errno);
        if (std::size_t(length) == target.size() && st.st_size <= 0)
            fail(FileAction::Open, name, ENAMETOOLONG);
        target.resize(std::size_t(length));
        const auto slash = at.find_last_of('/');
        at = target.front() == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
    }
    fail(FileAction::Open, name, ELOOP);
}

bool PosixFileSystem::exists(const std::string &name)
{
    struct stat st {};
    return lookUp(name, st);
}

bool PosixFileSystem::renameFile(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return false;
        if (errno != EINVAL && errno != ENOSYS)
            fail(FileAction::Write, from, errno);
        // A file system without a no-replace rename: checked first, which
        // only a writer in the very same moment could get between.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0)
            return false;
        if (errno != ENOENT)
            fail(FileAction::Write, to, errno);
        if (::rename(from.c_str(), to.c_str()) != 0)
            fail(FileAction::Write, from, errno);
    }
    syncDirectoryOf(to, FileAction::Write);
    return true;
}

bool PosixFileSystem::removeFile(const std::string &name)
{
    if (::unlink(name.c_str()) != 0) {
        if (errno == ENOENT)
            return false;
        fail(FileAction::Write, name, errno);
    }
    syncDirectoryOf(name, FileAction::Write);
    return true;
}

} // namespace zrv
