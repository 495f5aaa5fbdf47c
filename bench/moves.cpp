/*
 * Makes the data file the record benchmarks work on and the bare system calls their moves are
 * compared with. sampleRecord supplies the bytes for both, so a floor move writes back the same
 * record that writeDataFile put there. Each move saves the walk's current record, advances the
 * walk and reads the record it lands on.
 */
#include "moves.h"

#include "filesystemprotocol.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrvbench {

namespace {

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

zrv::Zapis sampleRecord()
{
    zrv::Zapis z;
    z.assign(zrv::Field::Ime, u"Quake Arena");
    z.assign(zrv::Field::Komentar, u"0x0040A1C8 health\r\n0x0040B2F0 ammo");
    return z;
}

void writeDataFile(const std::string &name, std::int64_t records)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        failSystem("open " + name);
    const auto rec = sampleRecord().toBytes();
    std::vector<std::byte> chunk;
    for (int i = 0; i < 4096; ++i)
        chunk.insert(chunk.end(), rec.begin(), rec.end());
    // 10000 records go out as 4096, 4096 and 1808; a count of 0 leaves an empty file.
    for (std::int64_t done = 0; done < records;) {
        const std::int64_t n = std::min<std::int64_t>(4096, records - done);
        const std::size_t bytes = std::size_t(n) * rec.size();
        if (::write(fd, chunk.data(), bytes) != ssize_t(bytes))
            failSystem("write " + name);
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        failSystem("fsync " + name);
}

FloorMoves::FloorMoves(const std::string &name, bool flush)
    : m_name(name)
    , m_fd(::open(name.c_str(), O_RDWR | O_CLOEXEC))
    , m_flush(flush)
    , m_out(sampleRecord().toBytes())
    , m_in{}
{
    // Clearing the whole struct also sets l_pid to 0, which open file description locks require.
    for (struct flock *byte : {&m_saveLock, &m_saveUnlock}) {
        *byte = {};
        byte->l_whence = SEEK_SET;
        byte->l_start = off_t(zrv::lockOffset(zrv::LockRange::Save));
        byte->l_len = 1;
    }
    m_saveLock.l_type = F_WRLCK;
    m_saveUnlock.l_type = F_UNLCK;
    if (m_fd < 0)
        failSystem("open " + name);
}

FloorMoves::~FloorMoves()
{
    ::close(m_fd);
}

// The save's lock pair belongs to the floor as the flush does: the system
// calls that keep a reader of the file from seeing half a save, each a
// descriptor, a command and a lock's description made once.
bool FloorMoves::move(Walk &walk)
{
    // Records count from 1: record 1 is at offset 0, record 3 at 2 * Size.
    const auto offset = [](std::int64_t n) { return off_t(std::size_t(n - 1) * zrv::Zapis::Size); };
    // The && chain fixes the order: the lock is taken before the write and dropped after the
    // flush, and walk.step() runs only when everything before it succeeded. F_OFD_SETLK does not
    // wait, so a conflicting lock held elsewhere makes the move return false.
    struct stat named;
    return ::stat(m_name.c_str(), &named) == 0 && ::fcntl(m_fd, F_OFD_SETLK, &m_saveLock) == 0
           && ::pwrite(m_fd, m_out.data(), m_out.size(), offset(walk.current())) == ssize_t(m_out.size())
           && (!m_flush || ::fdatasync(m_fd) == 0) && ::fcntl(m_fd, F_OFD_SETLK, &m_saveUnlock) == 0
           && ::pread(m_fd, m_in.data(), m_in.size(), offset(walk.step())) == ssize_t(m_in.size());
}

} // namespace zrvbench
