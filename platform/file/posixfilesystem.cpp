#include "posixfilesystem.h"

#include <atomic>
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

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO (a named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a file of another kind";
}

// A name already there that leads (through links) to anything but a regular
// file is refused before it is opened, so that opening has no effect on a
// device; the open file is checked again, as the name may change meanwhile.
void refuseNotRegular(const std::string &name, FileAction action, const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        throw FileError(action, name, notRegularFileReason(kindOf(st.st_mode)));
}

void refuseNotRegular(const std::string &name, FileAction action)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0)
        refuseNotRegular(name, action, st);
}

// Where the name leads now against the open file: a file renamed over the
// name between the open and the lock, or while the program holds it, would
// leave the lock and the writes on a file nobody finds. action is what a
// failure is told as.
// Inlined into the check every save makes: the call would cost as much as the rest.
[[gnu::always_inline]] inline NameLeads whereNameLeads(const std::string &name, const struct stat &opened, FileAction action)
{
    struct stat named; // filled by stat()
    if (::stat(name.c_str(), &named) != 0) {
        if (errno == ENOENT)
            return NameLeads::Nowhere;
        fail(action, name, errno);
    }
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? NameLeads::Here : NameLeads::Elsewhere;
}

bool nameLeadsTo(int fd, const std::string &name, struct stat &opened)
{
    if (::fstat(fd, &opened) != 0)
        fail(FileAction::Open, name, errno);
    return whereNameLeads(name, opened, FileAction::Open) == NameLeads::Here;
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

// Opens again this many times when the name changes under the open.
constexpr int kOpenAttempts = 10;

// Takes a shared flock() lock without waiting; false when an exclusive one is held.
bool lockShared(int fd, FileAction action, const std::string &name)
{
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return false;
        fail(action, name, errno);
    }
    return true;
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

class PosixFile : public OsFile {
public:
    PosixFile(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
    // opened: what fstat() said of fd at the open, which stays true of it.
    PosixFile(int fd, std::string name, const struct stat &opened) : PosixFile(fd, std::move(name))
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
            if (::fstat(m_fd, &m_opened) != 0)
                fail(FileAction::Write, m_name, errno);
            m_openedKnown = true;
        }
        return zrv::whereNameLeads(m_name, m_opened, FileAction::Write);
    }

private:
    int m_fd;
    std::string m_name;
    struct stat m_opened {};
    bool m_openedKnown = false;
};

// Temporaries are named ".NAME.PID-N.tmp" beside NAME, so that a later run can
// tell whose they are.
std::string temporaryName(const std::string &base, unsigned serial)
{
    return "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(serial) + ".tmp";
}

// The process id in a temporary's name for base, or 0 when entry is not one.
pid_t temporaryOwner(std::string_view entry, const std::string &base)
{
    const std::string prefix = "." + base + ".";
    if (entry.size() <= prefix.size() + 4 || entry.substr(0, prefix.size()) != prefix
        || entry.substr(entry.size() - 4) != ".tmp")
        return 0;
    const std::string_view rest = entry.substr(prefix.size(), entry.size() - prefix.size() - 4);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()
        || rest.find_first_not_of("0123456789-") != std::string_view::npos || rest.find('-', dash + 1) != std::string_view::npos)
        return 0;
    long long pid = 0;
    for (char c : rest.substr(0, dash)) {
        pid = pid * 10 + (c - '0');
        if (pid > INT_MAX)
            return 0;
    }
    return pid_t(pid);
}

// Removes the temporaries of base that processes no longer running left in
// dir: a writer killed where the system could not keep its file unnamed.
void removeStaleTemporaries(int dir, const std::string &name, const std::string &base)
{
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0 && errno == EACCES)
        return; // a directory one may write in but not list keeps what it holds
    if (listing < 0)
        fail(FileAction::Write, name, errno);
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        const int e = errno;
        ::close(listing);
        fail(FileAction::Write, name, e);
    }
    std::vector<std::string> stale;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(entries);
        if (!entry)
            break;
        const pid_t owner = temporaryOwner(entry->d_name, base);
        // EPERM: a process of another user's, alive.
        if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            stale.emplace_back(entry->d_name);
    }
    const int listError = errno;
    ::closedir(entries);
    if (listError != 0)
        fail(FileAction::Write, name, listError);
    for (const std::string &temp : stale) {
        // ENOENT: another run removed it first. One this user may not remove
        // (another's, in a shared directory) stays; the write goes on.
        if (::unlinkat(dir, temp.c_str(), 0) != 0 && errno != ENOENT && errno != EACCES && errno != EPERM)
            fail(FileAction::Write, name, errno);
    }
}

// A new file in the directory of its name. Where the file system allows it,
// the file has no name at all until commit() links it in (O_TMPFILE), so a
// kill leaves nothing behind; elsewhere it is a named temporary renamed into
// place, removed again by the next run when its writer was killed.
class PosixNewFile : public NewFile {
public:
    PosixNewFile(const std::string &name, bool replace) : m_name(name), m_base(baseOf(name)), m_replace(replace)
    {
        if (m_base.empty() || m_base == "." || m_base == "..")
            fail(FileAction::Write, name, EISDIR);
        // Everything below is relative to the directory as opened here, so the
        // temporary and the final name cannot end up in two different places.
        m_dir = ::open(directoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dir < 0)
            fail(FileAction::Write, name, errno);
        // A directory is never replaced, so it is refused before anything else.
        struct stat there {};
        if (m_replace && ::fstatat(m_dir, m_base.c_str(), &there, 0) == 0 && S_ISDIR(there.st_mode)) {
            release();
            throw FileError(FileAction::Write, name, notRegularFileReason(kindOf(there.st_mode)));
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

    void write(std::span<const std::byte> data) override
    {
        if (m_buffer.size() + data.size() > kBufferSize)
            flush();
        if (data.size() >= kBufferSize) {
            m_file->writeAt(m_size, data);
            m_size += data.size();
        } else {
            m_buffer.insert(m_buffer.end(), data.begin(), data.end());
        }
    }

    bool commit() override
    {
        flush();
        m_file->sync();
        if (m_temp.empty())
            return linkUnnamed();
        m_file->close();
        return renameTemporary();
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;

    void open()
    {
        // The shared lock on the file being replaced is held until it is gone,
        // so the program cannot start on it in between either.
        struct stat old {};
        if (m_replace) {
            lockOutOtherReplacers();
            m_old = ::openat(m_dir, m_base.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (m_old < 0 && errno != ENOENT)
                fail(FileAction::Write, m_name, errno);
            if (m_old >= 0 && !lockShared(m_old, FileAction::Write, m_name))
                throw FileError(FileAction::Write, m_name, kHeldForWritingReason);
            if (m_old >= 0 && ::fstat(m_old, &old) != 0)
                fail(FileAction::Write, m_name, errno);
        }
        removeStaleTemporaries(m_dir, m_name, m_base);

        int fd = ::openat(m_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        struct stat linkable {};
        if (fd >= 0 && ::fstatat(AT_FDCWD, procPath(fd).c_str(), &linkable, 0) != 0) {
            ::close(fd); // no /proc to link it in through
            fd = -1;
        }
        m_unnamed = fd;
        // EOPNOTSUPP, EISDIR, EINVAL: a file system or kernel without unnamed files.
        for (int attempt = 0; fd < 0; ++attempt) {
            m_temp = temporaryName(m_base, serial++);
            fd = ::openat(m_dir, m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // EEXIST: a temporary of a live process that had our id before us.
            if (fd < 0 && (errno != EEXIST || attempt == 99)) {
                m_temp.clear();
                fail(FileAction::Write, m_name, errno);
            }
        }
        m_file = std::make_unique<PosixFile>(fd, m_name);
        if (m_old >= 0)
            keepOwnerAndMode(fd, old);
    }

    // Writers that replace a name keep each other out through the lock on its
    // directory, not on the file: the file is the one to be replaced, its lock
    // would stay on it once it is gone, and an exclusive flock() on it would
    // keep readers out too. The lock goes with m_dir.
    void lockOutOtherReplacers()
    {
        const bool taken = waitUntil(kWriterWaitMilliseconds, [&] {
            while (::flock(m_dir, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EWOULDBLOCK)
                    return false;
                fail(FileAction::Write, m_name, errno);
            }
            return true;
        });
        if (!taken)
            throw FileError(FileAction::Write, m_name, kBeingReplacedReason);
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

    void flush()
    {
        if (m_buffer.empty())
            return;
        m_file->writeAt(m_size, m_buffer);
        m_size += m_buffer.size();
        m_buffer.clear();
    }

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
        for (int attempt = 0;; ++attempt) {
            m_temp = temporaryName(m_base, serial++);
            if (::linkat(AT_FDCWD, from.c_str(), m_dir, m_temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            const int e = errno;
            m_temp.clear();
            if (e != EEXIST || attempt == 99)
                fail(FileAction::Write, m_name, e);
        }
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
        for (int *fd : {&m_old, &m_dir}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    static inline std::atomic<unsigned> serial{0};

    std::string m_name;
    std::string m_base;
    bool m_replace;
    int m_dir = -1;
    int m_old = -1;
    int m_unnamed = -1; // the file's descriptor while it has no name, owned by m_file
    std::unique_ptr<PosixFile> m_file;
    std::string m_temp; // empty while the file has no name
    std::uint64_t m_size = 0;
    std::vector<std::byte> m_buffer;
};

} // namespace

std::unique_ptr<OsFile> PosixFileSystem::openLocked(const std::string &name)
{
    for (int attempt = 1;; ++attempt) {
        if (auto file = tryOpenLocked(name, attempt == kOpenAttempts))
            return file;
    }
}

std::unique_ptr<OsFile> PosixFileSystem::tryOpenLocked(const std::string &name, bool lastAttempt)
{
    refuseNotRegular(name, FileAction::Open);
    bool created = false;
    // O_NONBLOCK: a FIFO put in place meanwhile must not hang the open; it is
    // refused below. On a regular file the flag changes nothing.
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

    auto undo = [&](int errorNumber, const std::string &reason = {}) {
        ::close(fd);
        if (created)
            ::unlink(name.c_str());
        throw FileError(FileAction::Open, name, reason.empty() ? systemReason(errorNumber) : reason);
    };

    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        undo(errno);
    if (!S_ISREG(opened.st_mode))
        undo(0, notRegularFileReason(kindOf(opened.st_mode)));

    beforeLock(name);
    // Another copy of the program holds the lock for as long as it runs, a
    // reader only for a moment: a shared lock granted on the same file tells
    // the two apart, and a reader is waited for.
    const LockAttempt lock = waitOutReaders([&] {
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                undo(errno);
            int shared;
            while ((shared = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
            }
            if (shared != 0 && errno == EWOULDBLOCK)
                return LockAttempt::HeldByWriter;
            if (shared != 0)
                undo(errno);
            if (::flock(fd, LOCK_UN) != 0)
                undo(errno);
            return LockAttempt::HeldByReaders;
        }
        return LockAttempt::Taken;
    });
    if (lock == LockAttempt::HeldByWriter)
        undo(EWOULDBLOCK, kAlreadyOpenReason);
    if (lock == LockAttempt::HeldByReaders)
        undo(EWOULDBLOCK, kHeldByReaderReason);

    bool same = false;
    try {
        same = nameLeadsTo(fd, name, opened);
    } catch (const FileError &e) {
        undo(0, e.reason());
    }
    if (!same) {
        // Not created here any more, or not under this name: nothing to remove.
        ::close(fd);
        if (lastAttempt)
            throw FileError(FileAction::Open, name, kReplacedWhileOpeningReason);
        return nullptr;
    }

    if (created) {
        // Makes the new directory entry itself durable, once.
        const int dir = ::open(directoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            undo(errno);
        const bool synced = ::fsync(dir) == 0;
        const int syncError = errno;
        ::close(dir);
        if (!synced && syncError != EINVAL)
            undo(syncError);
    }
    return std::make_unique<PosixFile>(fd, name, opened);
}

std::unique_ptr<OsFile> PosixFileSystem::openShared(const std::string &name)
{
    for (int attempt = 1;; ++attempt) {
        refuseNotRegular(name, FileAction::Open);
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            fail(FileAction::Open, name, errno);
        bool same = false;
        try {
            struct stat opened {};
            if (::fstat(fd, &opened) != 0)
                fail(FileAction::Open, name, errno);
            refuseNotRegular(name, FileAction::Open, opened);
            if (!lockShared(fd, FileAction::Open, name))
                throw FileError(FileAction::Open, name, kHeldForWritingReason);
            same = nameLeadsTo(fd, name, opened);
        } catch (const FileError &) {
            ::close(fd);
            throw;
        }
        if (same)
            return std::make_unique<PosixFile>(fd, name);
        ::close(fd);
        if (attempt == kOpenAttempts)
            throw FileError(FileAction::Open, name, kReplacedWhileOpeningReason);
    }
}

bool PosixFileSystem::writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace)
{
    const auto file = createNewFile(name, replace);
    file->write(data);
    return file->commit();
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

std::optional<std::vector<std::byte>> PosixFileSystem::readWholeFile(const std::string &name)
{
    const ReadHandle fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(FileAction::Read, name, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail(FileAction::Read, name, errno);
    refuseNotRegular(name, FileAction::Read, st);
    std::vector<std::byte> bytes;
    std::byte chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(FileAction::Read, name, errno);
        }
        if (n == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

std::optional<SmallFile> PosixFileSystem::readSmallFile(const std::string &name, std::size_t maxSize)
{
    const auto notRead = [&](const struct stat &st) -> std::optional<SmallFile> {
        if (!S_ISREG(st.st_mode))
            return SmallFile{{}, kindOf(st.st_mode)};
        if (std::uint64_t(st.st_size) > maxSize)
            return SmallFile{{}, "a file of " + std::to_string(st.st_size) + " bytes"};
        return std::nullopt;
    };
    // Looked at before the open, so that a device or FIFO is never opened.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(FileAction::Read, name, errno);
    }
    if (auto other = notRead(st))
        return other;
    const ReadHandle fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(FileAction::Read, name, errno);
    }
    if (::fstat(fd.get(), &st) != 0)
        fail(FileAction::Read, name, errno);
    if (auto other = notRead(st))
        return other;
    // One byte more than may be there tells a file that grew meanwhile.
    SmallFile small;
    small.bytes.resize(maxSize + 1);
    std::size_t got = 0;
    while (got < small.bytes.size()) {
        const ssize_t n = ::read(fd.get(), small.bytes.data() + got, small.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(FileAction::Read, name, errno);
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    if (got > maxSize)
        return SmallFile{{}, "a file of more than " + std::to_string(maxSize) + " bytes"};
    small.bytes.resize(got);
    return small;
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
    const ReadHandle dir(::open(directoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(FileAction::Write, to, errno);
    if (::fsync(dir.get()) != 0 && errno != EINVAL)
        fail(FileAction::Write, to, errno);
    return true;
}

bool PosixFileSystem::removeFile(const std::string &name)
{
    if (::unlink(name.c_str()) != 0) {
        if (errno == ENOENT)
            return false;
        fail(FileAction::Write, name, errno);
    }
    const ReadHandle dir(::open(directoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(FileAction::Write, name, errno);
    if (::fsync(dir.get()) != 0 && errno != EINVAL)
        fail(FileAction::Write, name, errno);
    return true;
}

} // namespace zrv
