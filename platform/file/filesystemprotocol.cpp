#include "filesystemprotocol.h"

#include <atomic>

namespace zrv {

namespace {

// A name already there that leads (through links) to anything but a regular
// file is refused before it is opened where the system can tell, so that
// opening has no effect on a device; the open handle is checked again, as the
// name may change meanwhile.
void refuseNotRegular(const std::string &name, FileAction action, EntryKind kind)
{
    if (kind != EntryKind::Regular)
        throw FileError(action, name, notRegularFileReason(kindText(kind)));
}

// Reads on to the end, or to one byte past limit, which tells a file that
// grew after its size was asked.
std::vector<std::byte> readOn(NativeHandle &handle, std::optional<std::size_t> limit)
{
    std::vector<std::byte> bytes;
    if (limit) {
        bytes.resize(*limit + 1);
        std::size_t got = 0;
        while (got < bytes.size()) {
            const std::size_t n = handle.read(std::span(bytes).subspan(got));
            if (n == 0)
                break;
            got += n;
        }
        bytes.resize(got);
        return bytes;
    }
    std::byte chunk[4096];
    for (;;) {
        const std::size_t n = handle.read(chunk);
        if (n == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

} // namespace

std::string kindText(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Regular: return "a file";
    case EntryKind::Directory: return "a directory";
    case EntryKind::Device: return "a device";
    case EntryKind::Fifo: return "a FIFO (a named pipe)";
    case EntryKind::Pipe: return "a pipe";
    case EntryKind::Socket: return "a socket";
    case EntryKind::Other: break;
    }
    return "a file of another kind";
}

void FileSystemProtocol::refuseBeforeOpening(const std::string &name)
{
    if (!looksBeforeOpening())
        return;
    std::optional<Entry> entry;
    try {
        entry = entryBeforeOpen(name, FileAction::Open);
    } catch (const FileError &) {
        return;
    }
    if (entry)
        refuseNotRegular(name, FileAction::Open, entry->kind);
}

std::unique_ptr<OsFile> FileSystemProtocol::openLocked(const std::string &name)
{
    for (int attempt = 1;; ++attempt) {
        if (auto file = tryOpenLocked(name, attempt == kOpenAttempts))
            return file;
    }
}

std::unique_ptr<OsFile> FileSystemProtocol::tryOpenLocked(const std::string &name, bool lastAttempt)
{
    refuseBeforeOpening(name);
    OpenedForWriting opened = openForWriting(name);
    NativeHandle &handle = *opened.handle;

    // Every failure from here on closes the handle and removes a file this
    // open created, told as a failure of the open.
    const auto undo = [&](const std::string &reason) {
        opened.handle.reset();
        if (opened.created)
            removeCreated(name);
        throw FileError(FileAction::Open, name, reason);
    };
    const auto orUndo = [&](auto &&step) {
        try {
            return step();
        } catch (const FileError &e) {
            undo(e.reason());
            throw; // not reached: undo throws
        }
    };

    if (const EntryKind kind = orUndo([&] { return handle.kind(); }); kind != EntryKind::Regular)
        undo(notRegularFileReason(kindText(kind)));

    beforeLock(name);
    // Another copy of the program holds the lock for as long as it runs, a
    // reader only for a moment: a shared lock granted on the same file tells
    // the two apart, and a reader is waited for.
    const LockAttempt lock = orUndo([&] {
        return waitOutReaders([&] {
            if (handle.tryLock(LockMode::Exclusive) == LockOutcome::Taken)
                return LockAttempt::Taken;
            if (handle.tryLock(LockMode::Shared) == LockOutcome::Conflicts)
                return LockAttempt::HeldByWriter;
            handle.unlock();
            return LockAttempt::HeldByReaders;
        });
    });
    if (lock == LockAttempt::HeldByWriter)
        undo(kAlreadyOpenReason);
    if (lock == LockAttempt::HeldByReaders)
        undo(kHeldByReaderReason);

    // The name may have been renamed over between the open and the lock; the
    // lock must sit on the file the name leads to.
    const NameLeads leads = orUndo([&] {
        const FileIdentity identity = handle.identity();
        return nameLeads(identityOfName(name, FileAction::Open), identity);
    });
    if (leads != NameLeads::Here) {
        // Not created here any more, or not under this name: nothing to remove.
        opened.handle.reset();
        if (lastAttempt)
            throw FileError(FileAction::Open, name, kReplacedWhileOpeningReason);
        return nullptr;
    }

    if (opened.created)
        orUndo([&] { handle.syncNewEntry(); });
    return opened.handle->intoFile(name);
}

std::unique_ptr<OsFile> FileSystemProtocol::openShared(const std::string &name)
{
    return openShared(name, false);
}

std::unique_ptr<OsFile> FileSystemProtocol::openSharedWhileHeld(const std::string &name)
{
    return openShared(name, true);
}

namespace {

// Whether the holder of handle's whole-file lock is the program with readers
// admitted: then Save is held shared from here on, after waiting out a save
// under way. Anything else holding the file (an older copy of the program, a
// replacing writer) keeps no save lock, and leaves nothing held here.
bool readBesideProgram(NativeHandle &handle, const std::string &name)
{
    const bool between = waitUntil(kReaderWaitMilliseconds, [&] {
        return handle.tryLockRange(LockRange::Save, LockMode::Shared) == LockOutcome::Taken;
    });
    // Only the program takes Save exclusively.
    if (!between)
        throw FileError(FileAction::Open, name, kBeingSavedReason);
    if (handle.tryLockRange(LockRange::Writer, LockMode::Shared) == LockOutcome::Conflicts)
        return true;
    handle.unlockRange(LockRange::Writer);
    handle.unlockRange(LockRange::Save);
    return false;
}

} // namespace

std::unique_ptr<OsFile> FileSystemProtocol::openShared(const std::string &name, bool whileHeld)
{
    for (int attempt = 1;; ++attempt) {
        refuseBeforeOpening(name);
        const std::unique_ptr<NativeHandle> handle = openForReading(name, FileAction::Open, false);
        refuseNotRegular(name, FileAction::Open, handle->kind());
        if (handle->tryLock(LockMode::Shared) == LockOutcome::Conflicts
            && !(whileHeld && readBesideProgram(*handle, name)))
            throw FileError(FileAction::Open, name, kHeldForWritingReason);
        const FileIdentity identity = handle->identity();
        if (nameLeads(identityOfName(name, FileAction::Open), identity) == NameLeads::Here)
            return handle->intoFile(name);
        if (attempt == kOpenAttempts)
            throw FileError(FileAction::Open, name, kReplacedWhileOpeningReason);
    }
}

bool FileSystemProtocol::writeNewFile(const std::string &name, std::span<const std::byte> data, bool replace)
{
    const auto file = createNewFile(name, replace);
    file->write(data);
    return file->commit();
}

std::optional<std::vector<std::byte>> FileSystemProtocol::readWholeFile(const std::string &name)
{
    const std::unique_ptr<NativeHandle> handle = openForReading(name, FileAction::Read, true);
    if (!handle)
        return std::nullopt;
    if (refusesOtherKindsWhole())
        refuseNotRegular(name, FileAction::Read, handle->kind());
    return readOn(*handle, std::nullopt);
}

std::optional<SmallFile> FileSystemProtocol::readSmallFile(const std::string &name, std::size_t maxSize)
{
    const auto notRead = [&](EntryKind kind, std::optional<std::uint64_t> size) -> std::optional<SmallFile> {
        if (kind != EntryKind::Regular)
            return SmallFile{{}, kindText(kind)};
        if (size && *size > maxSize)
            return SmallFile{{}, "a file of " + std::to_string(*size) + " bytes"};
        return std::nullopt;
    };
    // Looked at before the open, so that a device or FIFO is never opened.
    const auto entry = entryBeforeOpen(name, FileAction::Read);
    if (!entry)
        return std::nullopt;
    if (auto other = notRead(entry->kind, entry->size))
        return other;
    const std::unique_ptr<NativeHandle> handle = openForReading(name, FileAction::Read, true);
    if (!handle)
        return std::nullopt;
    const EntryKind kind = handle->kind();
    if (auto other = notRead(kind, kind == EntryKind::Regular ? std::optional(handle->size()) : std::nullopt))
        return other;
    SmallFile small{readOn(*handle, maxSize), {}};
    if (small.bytes.size() > maxSize)
        return SmallFile{{}, "a file of more than " + std::to_string(maxSize) + " bytes"};
    return small;
}

std::unique_ptr<OsFile> FileSystemProtocol::createOwnFile(const std::string &name)
{
    std::unique_ptr<NativeHandle> handle = createNew(name);
    if (!handle)
        return nullptr;
    try {
        // Only one that opened the new file in this very moment can hold it.
        if (handle->tryLock(LockMode::Exclusive) == LockOutcome::Conflicts)
            throw FileError(FileAction::Open, name, kAlreadyOpenReason);
        handle->identity(); // kept by the file, for whereNameLeads
        handle->syncNewEntry();
    } catch (const FileError &e) {
        handle.reset();
        removeCreated(name);
        throw FileError(FileAction::Open, name, e.reason());
    }
    return handle->intoFile(name);
}

std::string temporaryName(const std::string &base, std::uint64_t pid, unsigned serial)
{
    return "." + base + "." + std::to_string(pid) + "-" + std::to_string(serial) + ".tmp";
}

std::string lockFileName(const std::string &base)
{
    return "." + base + ".lock";
}

std::uint64_t temporaryOwner(std::string_view entry, const std::string &base, std::uint64_t maxPid)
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
    std::uint64_t pid = 0;
    for (char c : rest.substr(0, dash)) {
        pid = pid * 10 + std::uint64_t(c - '0');
        if (pid > maxPid)
            return 0;
    }
    return pid;
}

std::string createTemporary(const std::string &base, std::uint64_t pid,
                            const std::function<bool(const std::string &, bool lastAttempt)> &tryCreate)
{
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0;; ++attempt) {
        std::string name = temporaryName(base, pid, serial++);
        if (tryCreate(name, attempt == 99))
            return name;
    }
}

void removeStaleTemporaries(TemporaryListing &directory, const std::string &base, std::uint64_t self, std::uint64_t maxPid)
{
    const auto entries = directory.listTemporaries(base);
    if (!entries)
        return;
    std::vector<std::string> stale;
    for (const std::string &entry : *entries) {
        const std::uint64_t owner = temporaryOwner(entry, base, maxPid);
        if (owner != 0 && owner != self && !directory.processAlive(owner))
            stale.push_back(entry);
    }
    for (const std::string &entry : stale)
        directory.removeTemporary(entry);
}

void StreamingNewFile::write(std::span<const std::byte> data)
{
    if (m_buffer.size() + data.size() > kBufferSize)
        flush();
    if (data.size() >= kBufferSize) {
        writeAt(m_size, data);
        m_size += data.size();
    } else {
        m_buffer.insert(m_buffer.end(), data.begin(), data.end());
    }
}

void StreamingNewFile::flush()
{
    if (m_buffer.empty())
        return;
    writeAt(m_size, m_buffer);
    m_size += m_buffer.size();
    m_buffer.clear();
}

} // namespace zrv
