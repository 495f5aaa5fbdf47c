/*
 * Does the data file's input and output through POSIX calls. openLocked opens or creates the file,
 * takes the lock, makes a new directory entry durable, and only then hands the descriptor to a
 * PosixFile, which owns it from there on. Reads and writes carry their own offsets, so they
 * neither use nor move a shared file position. Failed calls reach the caller as a FileError built
 * from errno.
 */
#include "posixfilesystem.h"

#include <cerrno>
#include <climits>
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

// "/x/data" gives "/x", "/data" gives "/", and a bare "data" gives ".", the current directory.
std::string directoryOf(const std::string &name)
{
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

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
        // pread may deliver less than asked, so it is repeated until the buffer is full; 0 means
        // end of file, and the count so far is returned.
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
        // Compared by subtraction because offset + data.size() could wrap around; past this check
        // the offsets below fit a signed 64-bit off_t.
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
            // Without this a write that makes no progress would loop forever.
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
        // The descriptor is forgotten before the call, so that even when close fails and throws,
        // the destructor does not close the same number again.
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
        // O_EXCL makes success proof that this call created the file; undo removes the file only
        // on that proof.
        fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        // EEXIST: a link to a file not there yet, or another process created
        // the file in between; either way open what the name leads to now.
        if (fd < 0 && errno == EEXIST)
            fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_CREAT, 0666);
    }
    if (fd < 0)
        fail(FileAction::Open, name, errno);

    // For failures once fd is open; it always throws. The error number comes in as an argument
    // because close and unlink may change errno.
    auto undo = [&](int errorNumber, const char *reason = nullptr) {
        ::close(fd);
        if (created)
            ::unlink(name.c_str());
        throw FileError(FileAction::Open, name, reason ? std::string(reason) : systemReason(errorNumber));
    };

    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            undo(errno, kAlreadyOpenReason);
        undo(errno);
    }

    if (created) {
        // Makes the new directory entry itself durable, once.
        const int dir = ::open(directoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            undo(errno);
        const bool synced = ::fsync(dir) == 0;
        // Kept before close(dir), which may overwrite errno.
        const int syncError = errno;
        ::close(dir);
        if (!synced && syncError != EINVAL)
            undo(syncError);
    }
    return std::make_unique<PosixFile>(fd, name);
}

} // namespace zrv
