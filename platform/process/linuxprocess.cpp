#include "processmemory.h"

#include "fileerror.h"

#include <sys/types.h>
#include <sys/uio.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace zrv {

namespace {

// /proc/PID/maps of a large program is a few hundred kilobytes; more than
// this is not a process map and is not read.
constexpr std::size_t kMaxProcFile = 64 * 1024 * 1024;
constexpr unsigned kCapSysPtrace = 19;
// Of a command line, more than a message shows and tells the length of.
constexpr std::size_t kMaxCommandLine = 64 * 1024;
// The flag of /proc/PID/stat's ninth field that marks a kernel thread.
constexpr unsigned long kPfKthread = 0x00200000;

struct ProcRead {
    std::string bytes;
    int error = 0; // errno of the open or a read, 0 when read whole
};

ProcRead readProcFile(const std::string &path, std::size_t limit = kMaxProcFile)
{
    ProcRead result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            break;
        }
        if (got == 0)
            break;
        result.bytes.append(buffer, std::size_t(got));
        if (result.bytes.size() >= limit) {
            result.bytes.resize(limit);
            break;
        }
    }
    if (::close(fd) != 0 && result.error == 0)
        result.error = errno;
    return result;
}

std::string procPath(std::uint32_t pid, const char *file)
{
    return "/proc/" + std::to_string(pid) + "/" + file;
}

std::string baseName(std::string_view path, std::string_view separators = "/")
{
    const std::size_t at = path.find_last_of(separators);
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// The file name of a path as /proc gives it for a mapping or an executable:
// one replaced or removed on disk while it runs (as a package upgrade does)
// ends in " (deleted)", and is still the file it was.
std::string fileNameOf(std::string_view path)
{
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    return baseName(path);
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::uint64_t> hexNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct Mapping {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t offset;
    std::string file; // its path's last part, empty for anonymous memory
    bool readable;
    bool executable;
    bool anonymous; // no path at all: not a file, nor [heap] or [stack]
};

using Segments = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// What the header at the start of a mapping from its file's offset 0 says the
// file is, once it was read whole.
enum class ImageKind : std::uint8_t {
    Unknown,    // not read yet, or a read of it failed
    NotWindows, // an ELF file, or anything but a Windows image of a known machine
    Windows4,   // a Windows image of 4-byte pointers
    Windows8,
};

// The process's mappings as /proc/PID/maps gave them at one time, never
// changed once made, and what the reads of their images' headers taught
// since: the same start, offset and file in one snapshot is the same image,
// so each header is read once for the snapshot's life.
struct Snapshot {
    explicit Snapshot(std::vector<Mapping> from) : mappings(std::move(from)), kinds(mappings.size()) {}
    const std::vector<Mapping> mappings;
    // By mapping; atomic, as threads that share the process look up at once
    // and none may wait on another's read.
    mutable std::vector<std::atomic<ImageKind>> kinds;
    mutable std::mutex segmentsLock;
    mutable std::map<std::uint64_t, Segments> segments; // by base, of the ELF modules whose headers were read
};

// Lines of /proc/PID/maps: start-end perms offset dev inode path.
std::vector<Mapping> parseMaps(std::string_view text)
{
    std::vector<Mapping> mappings;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::array<std::string_view, 5> fields;
        std::size_t at = 0;
        bool whole = true;
        for (std::string_view &field : fields) {
            const std::size_t from = line.find_first_not_of(' ', at);
            if (from == std::string_view::npos) {
                whole = false;
                break;
            }
            const std::size_t to = std::min(line.find(' ', from), line.size());
            field = line.substr(from, to - from);
            at = to;
        }
        const std::size_t dash = fields[0].find('-');
        const auto start = whole && dash != std::string_view::npos ? hexNumber(fields[0].substr(0, dash)) : std::nullopt;
        const auto finish = whole && dash != std::string_view::npos ? hexNumber(fields[0].substr(dash + 1)) : std::nullopt;
        const auto offset = whole ? hexNumber(fields[2]) : std::nullopt;
        if (!start || !finish || !offset || *finish < *start || fields[1].size() < 3)
            continue;
        const std::size_t path = line.find_first_not_of(' ', at);
        const std::string_view file = path == std::string_view::npos ? std::string_view() : line.substr(path);
        mappings.push_back({*start, *finish, *offset, file.empty() || file.front() != '/' ? std::string() : fileNameOf(file),
                            fields[1][0] == 'r', fields[1][2] == 'x', file.empty()});
    }
    return mappings;
}

std::optional<unsigned> yamaScope()
{
    const ProcRead scope = readProcFile("/proc/sys/kernel/yama/ptrace_scope", 16);
    if (scope.error != 0 || scope.bytes.empty())
        return std::nullopt;
    const char c = scope.bytes.front();
    return c >= '0' && c <= '9' ? std::optional(unsigned(c - '0')) : std::nullopt;
}

// The Uid: line's effective id of /proc/PID/status, which anyone may read.
std::optional<unsigned long> statusNumber(const std::string &status, std::string_view key, int field)
{
    const std::size_t at = status.find("\n" + std::string(key));
    if (at == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(status).substr(at + 1 + key.size());
    rest = rest.substr(0, rest.find('\n'));
    for (int i = 0;; ++i) {
        const std::size_t from = rest.find_first_not_of(" \t");
        if (from == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(from);
        const std::size_t to = std::min(rest.find_first_of(" \t"), rest.size());
        if (i == field) {
            unsigned long value = 0;
            const int base = key == "CapEff:" ? 16 : 10;
            if (std::from_chars(rest.data(), rest.data() + to, value, base).ec != std::errc())
                return std::nullopt;
            return value;
        }
        rest.remove_prefix(to);
    }
}

std::string ownPath()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, std::size_t(length)) : std::string("zrvtool");
}

// Which of the system's rules keeps this process from reading pid, and what
// the user can do about it.
std::string refusalOf(std::uint32_t pid)
{
    const std::string head = "the system does not let this program read process " + std::to_string(pid) + ": ";
    const std::string setcap = "give it the capability (sudo setcap cap_sys_ptrace=ep " + ownPath() + ")";
    const ProcRead own = readProcFile("/proc/self/status", 1 << 16);
    const ProcRead theirs = readProcFile(procPath(pid, "status"), 1 << 16);
    // An id that cannot be told is taken as no one's.
    constexpr unsigned long unknown = ~0ul;
    const unsigned long ownUid = own.error == 0 ? statusNumber("\n" + own.bytes, "Uid:", 1).value_or(unknown) : unknown;
    const unsigned long theirUid =
        theirs.error == 0 ? statusNumber("\n" + theirs.bytes, "Uid:", 1).value_or(unknown) : unknown;
    const unsigned long caps = own.error == 0 ? statusNumber("\n" + own.bytes, "CapEff:", 0).value_or(0) : 0;
    const bool capable = caps >> kCapSysPtrace & 1;
    const auto scope = yamaScope();
    const std::string scopeFile = " (/proc/sys/kernel/yama/ptrace_scope)";
    if (scope && *scope >= 3) {
        return head + "Yama's ptrace_scope is " + std::to_string(*scope) + scopeFile
               + ", under which no process may read another's memory, not even with sudo; it stays so until the system is restarted";
    }
    if (capable) {
        return head + "it has CAP_SYS_PTRACE, so another security rule (SELinux, AppArmor or the kernel's lockdown) "
                      "refuses it; the system's log says which";
    }
    if (ownUid != unknown && theirUid != unknown && ownUid != theirUid) {
        return head + "the game runs as another user (uid " + std::to_string(theirUid) + ", this program as uid "
               + std::to_string(ownUid) + "), and reading another user's process needs CAP_SYS_PTRACE. "
               "Run zrvtool as the game's user or with sudo, or " + setcap;
    }
    if (scope && *scope == 2) {
        return head + "Yama's ptrace_scope is 2" + scopeFile
               + ", under which only a process with CAP_SYS_PTRACE may read another's memory. Run zrvtool with sudo, or "
               + setcap;
    }
    if (scope && *scope == 1) {
        return head + "Yama's ptrace_scope is 1" + scopeFile
               + ", under which a process may be read only by the processes that started it (its parent and theirs) "
                 "or with CAP_SYS_PTRACE. Run zrvtool with sudo, or " + setcap
               + ", or allow it until the next restart with: echo 0 | sudo tee /proc/sys/kernel/yama/ptrace_scope";
    }
    return head + "it runs as the same user and Yama does not forbid it, so the game has made itself unreadable "
                  "(it is not dumpable, as programs that change their user and some anti-cheat are). "
                  "Run zrvtool with sudo, or " + setcap;
}

// How long a snapshot of the mappings is trusted. A game loads and unloads
// modules while it runs (a level's, a DLL under wine), and one opened process
// is checked for hours: a snapshot older than kMappingsKept is read again at
// the next lookup, so that a module moved elsewhere is seen within seconds.
// Sooner, a lookup that does not find its module, or one after a read found
// nothing mapped, reads them again when the snapshot is older than
// kMappingsRetried: a line whose module is absent, or whose chain is broken,
// then costs one read of /proc/PID/maps a second, not one each check. Checks
// twice a second read them at every sixth check, or every other one while a
// line misses; a read of them costs some 40 us for a shell's 50 mappings and
// 230 us for 260, so more for a game under wine with its thousands.
constexpr std::chrono::milliseconds kMappingsKept{3000};
constexpr std::chrono::milliseconds kMappingsRetried{1000};

class LinuxProcessMemory : public ProcessMemory {
public:
    using Clock = std::chrono::steady_clock;

    LinuxProcessMemory(std::uint32_t pid, unsigned pointerSize, std::vector<Mapping> mappings)
        : m_pid(pid), m_pointerSize(pointerSize), m_snapshot(std::make_shared<const Snapshot>(std::move(mappings))),
          m_claimedAt(Clock::now()), m_snapshotAt(m_claimedAt)
    {
    }

    unsigned pointerSize() const override { return m_pointerSize; }

    std::optional<LoadedModule> module(std::string_view name) const override
    {
        std::shared_ptr<const Snapshot> snapshot;
        return lookUp(name, snapshot);
    }

    std::vector<MappedPart> moduleParts(std::string_view name) const override
    {
        std::shared_ptr<const Snapshot> snapshot;
        const auto found = lookUp(name, snapshot);
        std::vector<MappedPart> parts;
        if (!found)
            return parts;
        const std::vector<Mapping> &mappings = snapshot->mappings;
        // Wine maps a Windows image's sections as its loader sees fit, some
        // from the file and some anonymous, within the range the image
        // declares: its image is whatever is mapped there.
        if (found->pointerSize) {
            const std::optional<std::uint64_t> size = windowsImageSize(found->base);
            if (!size)
                return parts;
            const std::uint64_t end = found->base + *size;
            for (const Mapping &m : mappings) {
                const std::uint64_t start = std::max(m.start, found->base);
                const std::uint64_t stop = std::min(m.end, end);
                if (start < stop)
                    parts.push_back({start, stop - start, m.readable, m.executable});
            }
            return parts;
        }
        // The mappings of the module's file from its base on, up to another
        // load of that file, and the anonymous mapping right after the last
        // of them, which holds its zeroed data.
        const auto first = std::find_if(mappings.begin(), mappings.end(), [&](const Mapping &m) { return m.start == found->base; });
        if (first == mappings.end())
            return parts;
        const std::string file = first->file;
        std::uint64_t end = first->start;
        for (auto m = first; m != mappings.end(); ++m) {
            if (m->file == file && (m == first || m->offset != 0)) {
                parts.push_back({m->start, m->end - m->start, m->readable, m->executable});
                end = m->end;
                continue;
            }
            if (m->anonymous && m->start == end)
                parts.push_back({m->start, m->end - m->start, m->readable, m->executable});
            break;
        }
        // Pages are mapped whole, and a page the file's segments share is
        // mapped once for each: of an ELF module only what its segments hold
        // is its image, so that no bytes are in it twice.
        const Segments segments = elfSegments(*snapshot, found->base);
        if (segments.empty())
            return parts;
        std::vector<MappedPart> clipped;
        for (const MappedPart &part : parts) {
            for (const auto &[from, to] : segments) {
                const std::uint64_t start = std::max(part.address, from);
                const std::uint64_t stop = std::min(part.address + part.size, to);
                if (start < stop)
                    clipped.push_back({start, stop - start, part.readable, part.executable});
            }
        }
        std::sort(clipped.begin(), clipped.end(), [](const MappedPart &a, const MappedPart &b) { return a.address < b.address; });
        return clipped;
    }

    bool mapped(std::uint64_t address) const override
    {
        const auto snapshot = current();
        return std::any_of(snapshot->mappings.begin(), snapshot->mappings.end(),
                           [&](const Mapping &m) { return m.readable && m.start <= address && address < m.end; });
    }

    ReadOutcome read(std::uint64_t address, std::span<std::byte> bytes) override
    {
        if (bytes.size() > kMaxProcessRead)
            bytes = bytes.first(kMaxProcessRead);
        return noted(readAt(address, bytes));
    }

    ReadOutcome readBlock(std::uint64_t address, std::span<std::byte> bytes) override
    {
        if (bytes.size() > kMaxBlockRead)
            bytes = bytes.first(kMaxBlockRead);
        return noted(readAt(address, bytes));
    }

    std::string refusal() const override { return refusalOf(m_pid); }

private:
    // A read that found nothing mapped may have followed a module's old
    // address: the next lookup does not wait the whole kMappingsKept for the
    // mappings. The read itself stays one system call.
    ReadOutcome noted(ReadOutcome outcome)
    {
        if (outcome == ReadOutcome::NotMapped)
            m_doubted.store(true, std::memory_order_relaxed);
        return outcome;
    }

    // The module of that name in the snapshot it returns in snapshot: the
    // current one, or one read again when it did not have the module.
    std::optional<LoadedModule> lookUp(std::string_view name, std::shared_ptr<const Snapshot> &snapshot) const
    {
        snapshot = current();
        auto found = moduleIn(*snapshot, name);
        if (!found) {
            if (auto fresh = refreshed(kMappingsRetried)) {
                snapshot = std::move(fresh);
                found = moduleIn(*snapshot, name);
            }
        }
        return found;
    }

    // The snapshot to work on, read again first when it is older than
    // kMappingsKept, or than kMappingsRetried after a read found nothing.
    std::shared_ptr<const Snapshot> current() const
    {
        const bool doubted = m_doubted.load(std::memory_order_relaxed);
        if (auto fresh = refreshed(doubted ? kMappingsRetried : kMappingsKept))
            return fresh;
        const std::lock_guard lock(m_lock);
        return m_snapshot;
    }

    // A new snapshot when the last reading of the mappings began more than
    // age ago; none when it did not, or when they could not be read, and the
    // snapshot there was stays. One thread reads them at a time: the others
    // go on with the snapshot they have, and none waits while the file is
    // read, which the kernel makes under the game's own locks.
    std::shared_ptr<const Snapshot> refreshed(std::chrono::milliseconds age) const
    {
        Clock::time_point claimed;
        {
            const std::lock_guard lock(m_lock);
            claimed = Clock::now();
            if (claimed - m_claimedAt < age)
                return nullptr;
            m_claimedAt = claimed;
        }
        m_doubted.store(false, std::memory_order_relaxed);
        const ProcRead maps = readProcFile(procPath(m_pid, "maps"));
        std::vector<Mapping> mappings = maps.error == 0 ? parseMaps(maps.bytes) : std::vector<Mapping>();
        // A process that has ended has no mappings, or no file of them, and
        // its reads tell it so: what it had mapped stays.
        if (mappings.empty())
            return nullptr;
        auto fresh = std::make_shared<const Snapshot>(std::move(mappings));
        const std::lock_guard lock(m_lock);
        if (claimed > m_snapshotAt) {
            m_snapshot = fresh;
            m_snapshotAt = claimed;
        }
        return fresh;
    }

    std::optional<LoadedModule> moduleIn(const Snapshot &snapshot, std::string_view name) const
    {
        // A native module is its file's lowest mapping from offset 0. A
        // Windows image under wine is the mapping of its header, from the
        // file's offset 0 at the image base, its name compared without case.
        std::optional<LoadedModule> found;
        for (std::size_t i = 0; i < snapshot.mappings.size(); ++i) {
            const Mapping &m = snapshot.mappings[i];
            if (m.offset != 0 || !sameIgnoringCase(m.file, name) || (found && found->base <= m.start))
                continue;
            ImageKind kind = snapshot.kinds[i].load(std::memory_order_relaxed);
            if (kind == ImageKind::Unknown) {
                kind = imageKind(m.start);
                snapshot.kinds[i].store(kind, std::memory_order_relaxed);
            }
            if (kind == ImageKind::Windows4 || kind == ImageKind::Windows8)
                found = LoadedModule{m.start, kind == ImageKind::Windows4 ? 4u : 8u};
            else if (m.file == name)
                found = LoadedModule{m.start, std::nullopt};
        }
        return found;
    }

    ReadOutcome readAt(std::uint64_t address, std::span<std::byte> bytes) const
    {
        iovec local{bytes.data(), bytes.size()};
        iovec remote{reinterpret_cast<void *>(std::uintptr_t(address)), bytes.size()};
        const ssize_t got = ::process_vm_readv(pid_t(m_pid), &local, 1, &remote, 1, 0);
        if (got == ssize_t(bytes.size()))
            return ReadOutcome::Read;
        if (got >= 0)
            return ReadOutcome::NotMapped;
        switch (errno) {
        case EPERM:
        case EACCES:
            return ReadOutcome::Refused;
        case ESRCH:
            return ReadOutcome::Gone;
        default:
            // EFAULT, and ENOMEM for an address past what the program can map.
            return ReadOutcome::NotMapped;
        }
    }

    // The address ranges of the loadable segments of the ELF file mapped at
    // base, as its program headers in memory give them; none when it is not
    // one. Read once for a snapshot, when the reads of them succeeded.
    Segments elfSegments(const Snapshot &snapshot, std::uint64_t base) const
    {
        {
            const std::lock_guard lock(snapshot.segmentsLock);
            if (const auto known = snapshot.segments.find(base); known != snapshot.segments.end())
                return known->second;
        }
        bool read = false;
        Segments segments = elfSegmentsAt(base, read);
        if (read) {
            const std::lock_guard lock(snapshot.segmentsLock);
            snapshot.segments.emplace(base, segments);
        }
        return segments;
    }

    // The same, read from the process; read is set when the reads told it.
    Segments elfSegmentsAt(std::uint64_t base, bool &read) const
    {
        Segments segments;
        std::array<unsigned char, 64> header{};
        const ReadOutcome headerRead = readAt(base, std::as_writable_bytes(std::span(header)));
        if (headerRead != ReadOutcome::Read || std::memcmp(header.data(), "\x7F" "ELF", 4) != 0 || header[5] != 1) {
            read = headerRead == ReadOutcome::Read;
            return segments;
        }
        const bool wide = header[4] == 2;
        auto number = [](const unsigned char *at, unsigned size) {
            std::uint64_t value = 0;
            for (unsigned i = 0; i < size; ++i)
                value |= std::uint64_t(at[i]) << (8 * i);
            return value;
        };
        const std::uint64_t tableAt = wide ? number(&header[32], 8) : number(&header[28], 4);
        const unsigned entrySize = unsigned(wide ? number(&header[54], 2) : number(&header[42], 2));
        const unsigned entries = unsigned(wide ? number(&header[56], 2) : number(&header[44], 2));
        if (entrySize < (wide ? 56u : 32u) || entrySize > 128 || entries > 256 || tableAt > 1 << 20) {
            read = true;
            return segments;
        }
        std::vector<unsigned char> table(std::size_t(entrySize) * entries);
        if (readAt(base + tableAt, std::as_writable_bytes(std::span(table))) != ReadOutcome::Read)
            return {};
        read = true;
        std::optional<std::uint64_t> bias;
        for (unsigned i = 0; i < entries; ++i) {
            const unsigned char *entry = &table[std::size_t(i) * entrySize];
            constexpr std::uint64_t kLoad = 1;
            if (number(entry, 4) != kLoad)
                continue;
            const std::uint64_t address = wide ? number(entry + 16, 8) : number(entry + 8, 4);
            const std::uint64_t size = wide ? number(entry + 40, 8) : number(entry + 20, 4);
            // The first segment starts in the page the module's base is.
            if (!bias) {
                const long page = ::sysconf(_SC_PAGESIZE);
                bias = base - (address & ~(std::uint64_t(page > 0 ? page : 4096) - 1));
            }
            segments.emplace_back(*bias + address, *bias + address + size);
        }
        return segments;
    }

    // SizeOfImage of the Windows image at base, whose header was read as
    // one (imageKind): the optional header's field at 56, in both widths.
    std::optional<std::uint64_t> windowsImageSize(std::uint64_t base) const
    {
        std::array<std::byte, 4> word{};
        if (readAt(base + 0x3C, word) != ReadOutcome::Read)
            return std::nullopt;
        std::uint32_t header = 0;
        std::memcpy(&header, word.data(), 4);
        if (header > 4096 || readAt(base + header + 24 + 56, word) != ReadOutcome::Read)
            return std::nullopt;
        std::uint32_t size = 0;
        std::memcpy(&size, word.data(), 4);
        return size == 0 ? std::nullopt : std::optional<std::uint64_t>(size);
    }

    // What the file mapped from its start at base is; Unknown when a read
    // of its header failed, so that it is read again at the next lookup.
    ImageKind imageKind(std::uint64_t base) const
    {
        std::array<std::byte, 4> word{};
        if (const ReadOutcome outcome = readAt(base, std::span(word).first(2)); outcome != ReadOutcome::Read)
            return ImageKind::Unknown;
        if (word[0] != std::byte('M') || word[1] != std::byte('Z'))
            return ImageKind::NotWindows;
        if (readAt(base + 0x3C, word) != ReadOutcome::Read)
            return ImageKind::Unknown;
        std::uint32_t header = 0;
        std::memcpy(&header, word.data(), 4);
        if (header > 4096)
            return ImageKind::NotWindows;
        std::array<std::byte, 6> signature{};
        if (readAt(base + header, signature) != ReadOutcome::Read)
            return ImageKind::Unknown;
        if (std::memcmp(signature.data(), "PE\0\0", 4) != 0)
            return ImageKind::NotWindows;
        const unsigned machine = unsigned(signature[4]) | unsigned(signature[5]) << 8;
        switch (machine) {
        case 0x014C: // i386
        case 0x01C4: // ARM Thumb-2
            return ImageKind::Windows4;
        case 0x8664: // x86-64
        case 0xAA64: // ARM64
            return ImageKind::Windows8;
        default:
            return ImageKind::NotWindows;
        }
    }

    const std::uint32_t m_pid;
    const unsigned m_pointerSize;
    mutable std::mutex m_lock; // of the three below
    mutable std::shared_ptr<const Snapshot> m_snapshot;
    mutable Clock::time_point m_claimedAt;  // when the last reading of the mappings began
    mutable Clock::time_point m_snapshotAt; // when the reading of m_snapshot's began
    mutable std::atomic<bool> m_doubted{false};
};

ProcessOpenError openError(std::uint32_t pid, const std::string &file, int error)
{
    if (error == EACCES || error == EPERM)
        return {refusalOf(pid), true};
    if (error == ENOENT || error == ESRCH)
        return {"there is no process " + std::to_string(pid), false};
    return {procPath(pid, file.c_str()) + " could not be read: " + systemReason(error), false};
}

// A process that exists and has no memory to read, told by its state and
// flags in /proc/PID/stat, which anyone may read: after the name in
// parentheses (which may hold any character), the state and, six fields on,
// the flags.
std::optional<std::string> withoutMemory(std::uint32_t pid)
{
    const ProcRead stat = readProcFile(procPath(pid, "stat"), 4096);
    const std::size_t close = stat.bytes.rfind(')');
    if (stat.error != 0 || close == std::string::npos)
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = std::string_view(stat.bytes).substr(close + 1);
    while (fields.size() < 7) {
        const std::size_t from = rest.find_first_not_of(' ');
        if (from == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(from);
        const std::size_t to = std::min(rest.find(' '), rest.size());
        fields.push_back(rest.substr(0, to));
        rest.remove_prefix(to);
    }
    const std::string process = "process " + std::to_string(pid);
    if (fields[0] == "Z")
        return process + " has ended and waits for its parent";
    unsigned long flags = 0;
    const std::string_view flagText = fields[6];
    if (std::from_chars(flagText.data(), flagText.data() + flagText.size(), flags).ec == std::errc() && (flags & kPfKthread))
        return process + " is a kernel thread and has no memory to read";
    return std::nullopt;
}

} // namespace

ProcessOpening openProcessMemory(std::uint32_t pid)
{
    if (pid == 0)
        return {nullptr, {"there is no process 0", false}};
    if (auto why = withoutMemory(pid))
        return {nullptr, {std::move(*why), false}};
    // The ELF class of the executable is the program's pointer width.
    const ProcRead exe = readProcFile(procPath(pid, "exe"), 5);
    if (exe.error != 0)
        return {nullptr, openError(pid, "exe", exe.error)};
    if (exe.bytes.size() < 5 || exe.bytes.compare(0, 4, "\x7F" "ELF") != 0 || (exe.bytes[4] != 1 && exe.bytes[4] != 2))
        return {nullptr, {"process " + std::to_string(pid) + "'s executable is not an ELF file of 32 or 64 bits", false}};
    const ProcRead maps = readProcFile(procPath(pid, "maps"));
    if (maps.error != 0)
        return {nullptr, openError(pid, "maps", maps.error)};
    return {std::make_unique<LinuxProcessMemory>(pid, exe.bytes[4] == 1 ? 4u : 8u, parseMaps(maps.bytes)), {}};
}

ProcessSearch processesNamed(std::string_view name)
{
    ProcessSearch search;
    std::vector<ProcessFound> &found = search.found;
    const std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), ::closedir);
    if (!proc) {
        search.error = "/proc could not be read: " + systemReason(errno);
        return search;
    }
    const auto self = std::uint32_t(::getpid());
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(proc.get());
        if (!entry) {
            if (errno != 0)
                search.error = "/proc could not be read: " + systemReason(errno);
            break;
        }
        std::uint32_t pid = 0;
        const std::string_view digits = entry->d_name;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), pid).ptr != digits.data() + digits.size()
            || pid == 0 || pid == self)
            continue;
        // A process that ended meanwhile, or whose executable another user's
        // process keeps from us, is told by what is left.
        char target[4096];
        const ssize_t length = ::readlink(procPath(pid, "exe").c_str(), target, sizeof target - 1);
        const std::string exe = length > 0 ? fileNameOf(std::string_view(target, std::size_t(length))) : std::string();
        const ProcRead cmdline = readProcFile(procPath(pid, "cmdline"), kMaxCommandLine);
        const std::string first = cmdline.bytes.substr(0, cmdline.bytes.find('\0'));
        // Under wine the first word is the Windows path it was started by.
        const std::string windowsName = baseName(first, "/\\");
        const bool windows = windowsName.size() > 4 && sameIgnoringCase(windowsName.substr(windowsName.size() - 4), ".exe");
        if (exe == name || (length <= 0 && windowsName == name) || (windows && sameIgnoringCase(windowsName, name))) {
            std::string shown = cmdline.bytes;
            std::replace(shown.begin(), shown.end(), '\0', ' ');
            while (!shown.empty() && shown.back() == ' ')
                shown.pop_back();
            found.push_back({pid, shown});
        }
    }
    std::sort(found.begin(), found.end(), [](const ProcessFound &a, const ProcessFound &b) { return a.pid < b.pid; });
    return search;
}

} // namespace zrv
