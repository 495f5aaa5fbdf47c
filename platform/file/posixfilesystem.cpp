#include "posixfilesystem.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrv {

namespace {

[[noreturn]] void fail(FileAction action, const std::string &name, int errorNumber)
{
    throw FileError(action, name, systemReason(errorNumber));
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

private:
    int m_fd;
    std::string m_name;
};

} // namespace

std::unique_ptr<OsFile> PosixFileSystem::openLocked(const std::string &name)
{
    bool created = false;
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        // EEXIST: a link to a file not there yet, or another process created
        // the file in between; either way open what the name leads to now.
        if (fd < 0 && errno == EEXIST)
            fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_CREAT, 0666);
    }
    if (fd < 0)
        fail(FileAction::Open, name, errno);

    auto undo = [&](int errorNumber, const char *reason = nullptr) {
        ::close(fd);
        if (created)
            ::unlink(name.c_str());
        throw FileError(FileAction::Open, name, reason ? std::string(reason) : systemReason(errorNumber));
    };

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
    return std::make_unique<PosixFile>(fd, name);
}

std::unique_ptr<OsFile> PosixFileSystem::openShared(const std::string &name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        fail(FileAction::Open, name, errno);
    bool locked = false;
    try {
        locked = lockShared(fd, FileAction::Open, name);
    } catch (const FileError &) {
        ::close(fd);
        throw;
    }
    if (!locked) {
        ::close(fd);
        throw FileError(FileAction::Open, name, kHeldForWritingReason);
    }
    return std::make_unique<PosixFile>(fd, name);
}

bool PosixFileSystem::writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace)
{
    static std::atomic<unsigned> serial{0};

    const std::string base = baseOf(name);
    if (base.empty() || base == "." || base == "..")
        fail(FileAction::Write, name, EISDIR);
    // Everything below is relative to the directory as opened here, so the
    // temporary and the final name cannot end up in two different places.
    const ReadHandle dir(::open(directoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(FileAction::Write, name, errno);

    // The shared lock on the file being replaced is held until it is gone, so
    // the program cannot start on it in between either.
    const ReadHandle old(replace ? ::openat(dir.get(), base.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
    if (replace && old.get() < 0 && errno != ENOENT)
        fail(FileAction::Write, name, errno);
    if (old.get() >= 0 && !lockShared(old.get(), FileAction::Write, name))
        throw FileError(FileAction::Write, name, kHeldForWritingReason);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // EEXIST: a temporary left behind by an earlier process of the same id.
        if (fd < 0 && (errno != EEXIST || attempt == 99))
            fail(FileAction::Write, name, errno);
    }
    auto removeTemp = [&] { ::unlinkat(dir.get(), temp.c_str(), 0); };

    try {
        PosixFile file(fd, name);
        file.writeAt(0, data);
        file.sync();
        file.close();
    } catch (const FileError &) {
        removeTemp();
        throw;
    }

    int rc = 0;
    if (replace) {
        rc = ::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str());
    } else {
        rc = ::renameat2(dir.get(), temp.c_str(), dir.get(), base.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without a no-replace rename: a hard link refuses an
            // existing name just as atomically, and the temporary name goes after.
            rc = ::linkat(dir.get(), temp.c_str(), dir.get(), base.c_str(), 0);
            if (rc == 0 && ::unlinkat(dir.get(), temp.c_str(), 0) != 0) {
                const int e = errno;
                ::unlinkat(dir.get(), base.c_str(), 0);
                fail(FileAction::Write, name, e);
            }
        }
    }
    if (rc != 0) {
        const int e = errno;
        removeTemp();
        if (e == EEXIST && !replace)
            return false;
        fail(FileAction::Write, name, e);
    }

    if (::fsync(dir.get()) != 0 && errno != EINVAL)
        fail(FileAction::Write, name, errno);
    return true;
}

bool PosixFileSystem::sameFile(const std::string &a, const std::string &b)
{
    auto look = [](const std::string &name, struct stat &st) {
        if (::stat(name.c_str(), &st) == 0)
            return true;
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        fail(FileAction::Open, name, errno);
    };
    struct stat sa {};
    struct stat sb {};
    return look(a, sa) && look(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
    if (!S_ISREG(st.st_mode))
        fail(FileAction::Read, name, EISDIR);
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
