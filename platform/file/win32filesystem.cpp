#include "win32filesystem.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>

namespace zrv {

namespace {

// Windows byte-range locks are mandatory: a lock over the records would stop
// every other reader of the file, a copy or a backup included. The one-writer
// lock sits instead on one byte far past any record the file can hold (the
// last one ends below 2^39), so it keeps out a second writer and nothing else,
// as flock() does on POSIX.
constexpr std::uint64_t kLockOffset = std::uint64_t(1) << 62;

// One ReadFile or WriteFile moves at most a DWORD's worth; larger spans go in pieces.
constexpr std::size_t kMaxTransfer = std::size_t(1) << 30;

// Others may open, rename or delete the file as they may on POSIX; only the
// locks keep a second writer out, or a reader out while the program writes.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// SetFileInformationByHandle's classes and flags of Windows 10 1607, which
// the SDK headers offer only when built for that version or later.
constexpr auto kFileRenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

[[noreturn]] void fail(FileAction action, const std::string &name, DWORD errorCode, FileKind kind = FileKind::DataFile)
{
    throw FileError(action, name, windowsReason(errorCode), kind);
}

std::wstring widen(const std::string &name, FileAction action = FileAction::Open)
{
    if (name.empty())
        return {};
    if (name.size() > std::size_t(INT_MAX))
        fail(action, name, ERROR_FILENAME_EXCED_RANGE);
    // Refuses bytes that are not UTF-8 rather than opening some other name.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), nullptr, 0);
    if (length == 0)
        fail(action, name, GetLastError());
    std::wstring wide(std::size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), wide.data(), length) != length)
        fail(action, name, GetLastError());
    return wide;
}

// The codes for a name that leads nowhere: the file or a directory on its way is missing.
bool isMissing(DWORD errorCode)
{
    return errorCode == ERROR_FILE_NOT_FOUND || errorCode == ERROR_PATH_NOT_FOUND;
}

// Empty when the text cannot be converted.
std::string narrow(std::wstring_view text)
{
    if (text.empty() || text.size() > std::size_t(INT_MAX))
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string out(std::size_t(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr) != length)
        return {};
    return out;
}

OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED position{};
    position.Offset = DWORD(offset & 0xFFFFFFFFu);
    position.OffsetHigh = DWORD(offset >> 32);
    return position;
}

bool lock(HANDLE handle, DWORD flags, std::uint64_t offset = kLockOffset)
{
    OVERLAPPED position = at(offset);
    return LockFileEx(handle, flags, 0, 1, 0, &position) != 0;
}

bool unlock(HANDLE handle, std::uint64_t offset = kLockOffset)
{
    OVERLAPPED position = at(offset);
    return UnlockFileEx(handle, 0, 1, 0, &position) != 0;
}

// The ranges a handle holds, one bit each, so that they are let go before it closes.
unsigned rangeBit(LockRange range)
{
    return range == LockRange::Writer ? 1u : 2u;
}

// Takes range's byte without waiting; ERROR_LOCK_VIOLATION when another holds it.
LockOutcome tryLockRangeOf(HANDLE handle, LockRange range, LockMode mode, unsigned &held, FileAction action,
                           const std::string &name)
{
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!lock(handle, flags, lockOffset(range))) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION)
            return LockOutcome::Conflicts;
        fail(action, name, error);
    }
    held |= rangeBit(range);
    return LockOutcome::Taken;
}

void unlockRangeOf(HANDLE handle, LockRange range, unsigned &held, FileAction action, const std::string &name)
{
    if (!unlock(handle, lockOffset(range)))
        fail(action, name, GetLastError());
    held &= ~rangeBit(range);
}

// Lets go of every range held, as far as it can: the handle is closing.
// Returns the first failure's code, ERROR_SUCCESS when none.
DWORD unlockRangesOf(HANDLE handle, unsigned &held)
{
    DWORD first = ERROR_SUCCESS;
    for (const LockRange range : {LockRange::Writer, LockRange::Save}) {
        if ((held & rangeBit(range)) && !unlock(handle, lockOffset(range)) && first == ERROR_SUCCESS)
            first = GetLastError();
    }
    held = 0;
    return first;
}

void writeAllAt(HANDLE handle, const std::string &name, std::uint64_t offset, std::span<const std::byte> data)
{
    if (offset > std::uint64_t(LLONG_MAX) - data.size())
        fail(FileAction::Write, name, ERROR_FILE_TOO_LARGE);
    std::size_t done = 0;
    while (done < data.size()) {
        const DWORD want = DWORD(std::min(data.size() - done, kMaxTransfer));
        OVERLAPPED position = at(offset + done);
        DWORD put = 0;
        if (!WriteFile(handle, data.data() + done, want, &put, &position))
            fail(FileAction::Write, name, GetLastError());
        if (put == 0)
            fail(FileAction::Write, name, ERROR_DISK_FULL);
        done += put;
    }
}

// A file on a disk is a regular file; a device (NUL, CON, COM1) or a pipe
// opens as one does.
EntryKind kindOf(HANDLE handle)
{
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return EntryKind::Regular;
    case FILE_TYPE_CHAR: return EntryKind::Device;
    case FILE_TYPE_PIPE: return EntryKind::Pipe;
    default: return EntryKind::Other;
    }
}

FileIdentity identityOf(HANDLE handle, const std::string &name, FileAction action = FileAction::Open)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        fail(action, name, GetLastError());
    return FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What name leads to now (through links), if anything: attributes only,
// which no share mode keeps out; directories open too, as stat() takes them.
std::optional<FileIdentity> identityOf(const std::string &name, FileAction action = FileAction::Open)
{
    const std::wstring wide = widen(name, action);
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (isMissing(error))
            return std::nullopt;
        fail(action, name, error);
    }
    std::optional<FileIdentity> identity;
    try {
        identity = identityOf(handle, name, action);
    } catch (const FileError &) {
        CloseHandle(handle);
        throw;
    }
    CloseHandle(handle);
    return identity;
}

// Where the name leads now against the open file; action is what a failure
// is told as.
NameLeads whereNameLeads(HANDLE handle, const std::string &name, FileAction action)
{
    const std::optional<FileIdentity> named = identityOf(name, action);
    if (!named)
        return NameLeads::Nowhere;
    return nameLeads(named, identityOf(handle, name, action));
}

// A handle only read from, renamed or used for its lock: closing it can lose
// no data. A shared lock taken through it is let go before the handle closes.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle &operator=(Handle &&other) noexcept
    {
        reset();
        m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        m_locked = std::exchange(other.m_locked, false);
        return *this;
    }

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE release()
    {
        m_locked = false;
        return std::exchange(m_handle, INVALID_HANDLE_VALUE);
    }
    void reset()
    {
        if (m_locked)
            unlock(m_handle);
        if (valid())
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        m_locked = false;
    }

    // Takes the shared lock without waiting; refused while the program holds
    // its exclusive one.
    void lockShared(FileAction action, const std::string &name)
    {
        if (!lock(m_handle, LOCKFILE_FAIL_IMMEDIATELY)) {
            const DWORD error = GetLastError();
            if (error == ERROR_LOCK_VIOLATION)
                throw FileError(action, name, kHeldForWritingReason);
            fail(action, name, error);
        }
        m_locked = true;
    }

private:
    HANDLE m_handle;
    bool m_locked = false;
};

// Renames the open file over target, even while others have target open (as
// every handle here may, with FILE_SHARE_DELETE): the POSIX rename of
// Windows 10 1607 and later. ERROR_SUCCESS when done.
DWORD renameReplacing(HANDLE file, const std::wstring &target)
{
    const DWORD needed = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return GetLastError();
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(target.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    const std::size_t nameBytes = length * sizeof(wchar_t);
    const std::size_t size = sizeof(FILE_RENAME_INFO) + nameBytes;
    std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(storage.data());
    info->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(nameBytes);
    std::memcpy(info->FileName, full.data(), nameBytes);
    if (!SetFileInformationByHandle(file, kFileRenameInfoEx, info, DWORD(size)))
        return GetLastError();
    return ERROR_SUCCESS;
}

class Win32File : public OsFile {
public:
    // locked: whether the handle holds a lock that close() gives back.
    // ranges: the LockRange bits the handle holds.
    Win32File(HANDLE handle, std::string name, bool locked = true, unsigned ranges = 0)
        : m_handle(handle), m_name(std::move(name)), m_locked(locked), m_ranges(ranges)
    {
    }
    ~Win32File() override
    {
        // Only reached when close() was never called: nothing is pending.
        if (m_handle != INVALID_HANDLE_VALUE) {
            unlockRangesOf(m_handle, m_ranges);
            if (m_locked)
                unlock(m_handle);
            CloseHandle(m_handle);
        }
    }

    const std::string &name() const override { return m_name; }

    std::uint64_t size() override
    {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(m_handle, &size))
            fail(FileAction::Read, m_name, GetLastError());
        return std::uint64_t(size.QuadPart);
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        // Offsets past 2^63 are not positions to Windows but requests such as
        // "at the file pointer"; POSIX refuses them, and so does this.
        if (offset > std::uint64_t(LLONG_MAX) - buffer.size())
            fail(FileAction::Read, m_name, ERROR_INVALID_PARAMETER);
        std::size_t done = 0;
        while (done < buffer.size()) {
            const DWORD want = DWORD(std::min(buffer.size() - done, kMaxTransfer));
            OVERLAPPED position = at(offset + done);
            DWORD got = 0;
            if (!ReadFile(m_handle, buffer.data() + done, want, &got, &position)) {
                const DWORD error = GetLastError();
                if (error == ERROR_HANDLE_EOF)
                    break;
                fail(FileAction::Read, m_name, error);
            }
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        writeAllAt(m_handle, m_name, offset, data);
    }

    void sync() override
    {
        if (!FlushFileBuffers(m_handle))
            fail(FileAction::Write, m_name, GetLastError());
    }

    void truncate(std::uint64_t size) override
    {
        LARGE_INTEGER end{};
        end.QuadPart = LONGLONG(size);
        if (!SetFilePointerEx(m_handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_handle))
            fail(FileAction::Write, m_name, GetLastError());
    }

    void close() override
    {
        const HANDLE handle = std::exchange(m_handle, INVALID_HANDLE_VALUE);
        // Closing the handle frees the lock only when the system gets round
        // to it; unlocking first lets a copy started right after this one in.
        const DWORD rangesError = unlockRangesOf(handle, m_ranges);
        const bool unlocked = !m_locked || unlock(handle);
        DWORD unlockError = unlocked ? ERROR_SUCCESS : GetLastError();
        if (unlockError == ERROR_SUCCESS)
            unlockError = rangesError;
        if (!CloseHandle(handle))
            fail(FileAction::Close, m_name, GetLastError());
        if (unlockError != ERROR_SUCCESS)
            fail(FileAction::Close, m_name, unlockError);
    }

    NameLeads whereNameLeads() override { return zrv::whereNameLeads(m_handle, m_name, FileAction::Write); }

    void admitReaders() override
    {
        // Only a second holder of the whole-file lock could hold it.
        if (tryLockRangeOf(m_handle, LockRange::Writer, LockMode::Exclusive, m_ranges, FileAction::Open, m_name)
            == LockOutcome::Conflicts)
            throw FileError(FileAction::Open, m_name, kAlreadyOpenReason);
    }
    bool beginSave() override
    {
        return tryLockRangeOf(m_handle, LockRange::Save, LockMode::Exclusive, m_ranges, FileAction::Write, m_name)
               == LockOutcome::Taken;
    }
    void endSave() override { unlockRangeOf(m_handle, LockRange::Save, m_ranges, FileAction::Write, m_name); }

private:
    HANDLE m_handle;
    std::string m_name;
    bool m_locked;
    unsigned m_ranges;
};


bool processRuns(DWORD pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // ERROR_ACCESS_DENIED: someone else's, running
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// Windows keeps no file without a name: a writer killed before its rename
// leaves its temporary, and the next writer of the same name removes it.
class Win32Temporaries : public TemporaryListing {
public:
    Win32Temporaries(const std::wstring &directory, const std::string &name) : m_directory(directory), m_name(name) {}

    std::optional<std::vector<std::string>> listTemporaries(const std::string &base) override
    {
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = m_directory + L"." + widen(base, FileAction::Write) + L".*.tmp";
        const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // ERROR_ACCESS_DENIED: a directory one may write in but not list keeps what it holds.
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED)
                return std::nullopt;
            fail(FileAction::Write, m_name, error);
        }
        std::vector<std::string> names;
        do {
            names.push_back(narrow(found.cFileName));
        } while (FindNextFileW(search, &found));
        const DWORD error = GetLastError();
        FindClose(search);
        if (error != ERROR_NO_MORE_FILES)
            fail(FileAction::Write, m_name, error);
        return names;
    }

    bool processAlive(std::uint64_t pid) override { return processRuns(DWORD(pid)); }

    // One still open (its writer's handle not yet closed by the system) or
    // not ours to remove stays.
    void removeTemporary(const std::string &entry) override
    {
        DeleteFileW((m_directory + widen(entry, FileAction::Write)).c_str());
    }

private:
    const std::wstring &m_directory;
    const std::string &m_name;
};

// A handle opened by the protocol; its lock is let go before it closes.
class Win32Handle : public NativeHandle {
public:
    Win32Handle(HANDLE handle, const std::string &name, FileAction action)
        : m_handle(handle), m_name(name), m_action(action)
    {
    }
    ~Win32Handle() override
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        unlockRangesOf(m_handle, m_ranges);
        if (m_locked)
            zrv::unlock(m_handle);
        CloseHandle(m_handle);
    }
    Win32Handle(const Win32Handle &) = delete;
    Win32Handle &operator=(const Win32Handle &) = delete;

    EntryKind kind() override { return kindOf(m_handle); }
    std::uint64_t size() override
    {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(m_handle, &size))
            fail(m_action, m_name, GetLastError());
        return std::uint64_t(size.QuadPart);
    }
    LockOutcome tryLock(LockMode mode) override
    {
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (!lock(m_handle, flags)) {
            const DWORD error = GetLastError();
            if (error == ERROR_LOCK_VIOLATION)
                return LockOutcome::Conflicts;
            fail(m_action, m_name, error);
        }
        m_locked = true;
        return LockOutcome::Taken;
    }
    void unlock() override
    {
        if (!zrv::unlock(m_handle))
            fail(m_action, m_name, GetLastError());
        m_locked = false;
    }
    LockOutcome tryLockRange(LockRange range, LockMode mode) override
    {
        return tryLockRangeOf(m_handle, range, mode, m_ranges, m_action, m_name);
    }
    void unlockRange(LockRange range) override { unlockRangeOf(m_handle, range, m_ranges, m_action, m_name); }
    FileIdentity identity() override { return identityOf(m_handle, m_name, m_action); }
    std::size_t read(std::span<std::byte> buffer) override
    {
        DWORD got = 0;
        if (!ReadFile(m_handle, buffer.data(), DWORD(std::min(buffer.size(), kMaxTransfer)), &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                return 0;
            fail(m_action, m_name, error);
        }
        return got;
    }
    // There is no directory to sync on Windows; flushing the new file once
    // has the file system commit it, its entry included.
    void syncNewEntry() override
    {
        if (!FlushFileBuffers(m_handle))
            fail(m_action, m_name, GetLastError());
    }
    std::unique_ptr<OsFile> intoFile(const std::string &name) override
    {
        return std::make_unique<Win32File>(std::exchange(m_handle, INVALID_HANDLE_VALUE), name,
                                           std::exchange(m_locked, false), std::exchange(m_ranges, 0u));
    }

private:
    HANDLE m_handle;
    std::string m_name;
    FileAction m_action;
    bool m_locked = false;
    unsigned m_ranges = 0; // the LockRange bits held
};

// A new file written to a temporary beside its name and renamed into place.
class Win32NewFile : public StreamingNewFile {
public:
    Win32NewFile(const std::string &name, bool replace) : m_name(name), m_wide(widen(name, FileAction::Write)), m_replace(replace)
    {
        std::size_t baseAt = m_wide.find_last_of(L"/\\");
        if (baseAt != std::wstring::npos)
            ++baseAt;
        else
            baseAt = m_wide.size() >= 2 && m_wide[1] == L':' ? 2 : 0; // "C:name", in that drive's current directory
        const std::wstring directory = m_wide.substr(0, baseAt);
        const std::wstring base = m_wide.substr(baseAt);
        if (base.empty() || base == L"." || base == L"..")
            fail(FileAction::Write, name, ERROR_INVALID_NAME);
        // A directory is never replaced, so it is refused before anything else.
        if (const DWORD attributes = GetFileAttributesW(m_wide.c_str());
            replace && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw FileError(FileAction::Write, name, notRegularFileReason("a directory"));

        // The shared lock on the file being replaced is held until it is gone,
        // so the program cannot start on it in between either; before it, the
        // replacers' mutex of the file the name leads to. The file is not
        // held open while waiting for that: a replacer that must close the
        // file to move its new one over it (see commit()) would find it open.
        for (int attempt = 1; replace; ++attempt) {
            openOld();
            if (!m_old.valid())
                break;
            // A device name (NUL, COM1) or a pipe is no file to replace.
            if (const EntryKind kind = kindOf(m_old.get()); kind != EntryKind::Regular)
                throw FileError(FileAction::Open, name, notRegularFileReason(kindText(kind)));
            const FileIdentity old = identityOf(m_old.get(), name);
            m_old.reset();
            lockOutOtherReplacers(old);
            openOld();
            if (m_old.valid() && identityOf(m_old.get(), name) == old) {
                m_old.lockShared(FileAction::Write, name);
                break;
            }
            unlockReplacers();
            if (attempt == kOpenAttempts)
                throw FileError(FileAction::Write, name, kReplacedWhileOpeningReason);
        }
        // The name was UTF-8 to begin with, so its base is again.
        const std::string baseText = narrow(base);
        Win32Temporaries temporaries(directory, name);
        removeStaleTemporaries(temporaries, baseText, GetCurrentProcessId(), 0xFFFFFFFFu);

        createTemporary(baseText, GetCurrentProcessId(), [&](const std::string &temp, bool last) {
            const std::wstring wideTemp = directory + widen(temp, FileAction::Write);
            const HANDLE created = CreateFileW(wideTemp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD error = GetLastError();
            if (created == INVALID_HANDLE_VALUE) {
                if (error != ERROR_FILE_EXISTS || last)
                    fail(FileAction::Write, name, error);
                return false;
            }
            m_temp = wideTemp;
            m_file = Handle(created);
            return true;
        });
    }

    ~Win32NewFile() override
    {
        removeTemp();
        unlockReplacers();
    }

    bool commit() override
    {
        flush();
        if (!FlushFileBuffers(m_file.get()))
            fail(FileAction::Write, m_name, GetLastError());

        if (m_replace) {
            const DWORD error = renameReplacing(m_file.get(), m_wide);
            if (error == ERROR_SUCCESS) {
                m_temp.clear();
                // The handle now names the new file; flushing it again has the
                // file system commit the rename, as MOVEFILE_WRITE_THROUGH does.
                if (!FlushFileBuffers(m_file.get()))
                    fail(FileAction::Write, m_name, GetLastError());
                if (!CloseHandle(m_file.release()))
                    fail(FileAction::Write, m_name, GetLastError());
                return true;
            }
            if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION)
                fail(FileAction::Write, m_name, error);
            // A system or file system without the POSIX rename (older Windows,
            // FAT, wine) replaces only a file that nobody has open, ourselves
            // included: the shared lock goes first, the replacers' mutex stays.
            // Should the program start on the file in between, the move fails
            // rather than replace the file under it.
            m_old.reset();
        }

        if (!CloseHandle(m_file.release()))
            fail(FileAction::Write, m_name, GetLastError());
        // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name in
        // the same step, so a file that appears meanwhile is not written over.
        // A reader that has the file open for a moment makes the move fail
        // with one of these two codes; it is tried again while readers may
        // be done, but not for a file marked read-only, which stays refused.
        DWORD error = ERROR_SUCCESS;
        const DWORD attributes = m_replace ? GetFileAttributesW(m_wide.c_str()) : INVALID_FILE_ATTRIBUTES;
        const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
        const bool moved = waitUntil(m_replace && !readOnly ? kReaderWaitMilliseconds : 0, [&] {
            if (MoveFileExW(m_temp.c_str(), m_wide.c_str(), MOVEFILE_WRITE_THROUGH | (m_replace ? MOVEFILE_REPLACE_EXISTING : 0))) {
                error = ERROR_SUCCESS;
                return true;
            }
            error = GetLastError();
            return error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION;
        }) && error == ERROR_SUCCESS;
        if (!moved) {
            if (!m_replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
                return false;
            fail(FileAction::Write, m_name, error);
        }
        m_temp.clear();
        return true;
    }

protected:
    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        writeAllAt(m_file.get(), m_name, offset, data);
    }

private:
    void openOld()
    {
        const HANDLE existing = CreateFileW(m_wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (existing == INVALID_HANDLE_VALUE && error != ERROR_FILE_NOT_FOUND)
            fail(FileAction::Write, m_name, error);
        m_old = Handle(existing);
    }

    // The replacers of one file share a mutex named after the file itself,
    // its volume and index, not after the name that leads to it. A lock in
    // the file would not do: a file that has to be closed before it is
    // replaced takes its locks with it. A mutex whose holder was killed
    // passes to the next one (WAIT_ABANDONED), as a lock would. A thread
    // may take a mutex it holds again; one process never replaces a file
    // twice at once.
    void lockOutOtherReplacers(const FileIdentity &file)
    {
        wchar_t mutexName[64];
        std::swprintf(mutexName, std::size(mutexName), L"Local\\zorvantic-replace-%08lx-%08lx%08lx",
                      static_cast<unsigned long>(file.volume), static_cast<unsigned long>(file.index >> 32),
                      static_cast<unsigned long>(file.index & 0xFFFFFFFFu));
        m_replacers = CreateMutexW(nullptr, FALSE, mutexName);
        if (!m_replacers)
            fail(FileAction::Write, m_name, GetLastError());
        switch (WaitForSingleObject(m_replacers, kWriterWaitMilliseconds)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            m_replacersLocked = true;
            return;
        case WAIT_TIMEOUT:
            closeReplacers();
            throw FileError(FileAction::Write, m_name, kBeingReplacedReason);
        default: {
            const DWORD error = GetLastError();
            closeReplacers();
            fail(FileAction::Write, m_name, error);
        }
        }
    }

    void unlockReplacers()
    {
        if (m_replacersLocked)
            ReleaseMutex(m_replacers);
        m_replacersLocked = false;
        closeReplacers();
    }

    void closeReplacers()
    {
        if (m_replacers)
            CloseHandle(m_replacers);
        m_replacers = nullptr;
    }

    void removeTemp()
    {
        m_file.reset();
        if (!m_temp.empty())
            DeleteFileW(m_temp.c_str());
        m_temp.clear();
    }

    std::string m_name;
    std::wstring m_wide;
    bool m_replace;
    Handle m_old;
    HANDLE m_replacers = nullptr; // the replacers' mutex, see lockOutOtherReplacers()
    bool m_replacersLocked = false;
    Handle m_file;
    std::wstring m_temp; // empty once it has taken the name
};

} // namespace

std::optional<FileSystemProtocol::Entry> Win32FileSystem::entryBeforeOpen(const std::string &name, FileAction action)
{
    // Attributes, which open no device and no pipe for reading, tell only a
    // directory from the rest.
    const DWORD attributes = GetFileAttributesW(widen(name, action).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (isMissing(error))
            return std::nullopt;
        fail(action, name, error);
    }
    return Entry{attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::Directory : EntryKind::Regular, std::nullopt};
}

OpenedForWriting Win32FileSystem::openForWriting(const std::string &name)
{
    const std::wstring wide = widen(name);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail(FileAction::Open, name, GetLastError());
    // OPEN_ALWAYS tells an existing file apart by this code, set even on success.
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    return {std::make_unique<Win32Handle>(handle, name, FileAction::Open), created};
}

// CREATE_NEW refuses any name that is there, and FILE_FLAG_OPEN_REPARSE_POINT
// keeps a symbolic link or junction at it from being followed.
std::unique_ptr<NativeHandle> Win32FileSystem::createNew(const std::string &name)
{
    const std::wstring wide = widen(name);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return nullptr;
        fail(FileAction::Open, name, error);
    }
    return std::make_unique<Win32Handle>(handle, name, FileAction::Open);
}

std::unique_ptr<NativeHandle> Win32FileSystem::openForReading(const std::string &name, FileAction action,
                                                              bool mayBeMissing)
{
    const std::wstring wide = widen(name, action);
    // Full sharing: the file is read whoever has it open, the program included
    // (its lock byte lies past anything read here).
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (isMissing(error) && mayBeMissing)
            return nullptr;
        fail(action, name, error);
    }
    return std::make_unique<Win32Handle>(handle, name, action);
}

// Every handle here shares deletion, so the name may be renamed over while
// one is open.
std::optional<FileIdentity> Win32FileSystem::identityOfName(const std::string &name, FileAction action)
{
    return identityOf(name, action);
}

void Win32FileSystem::removeCreated(const std::string &name) noexcept
{
    try {
        DeleteFileW(widen(name).c_str());
    } catch (const FileError &) {
        // Not reached: the name was widened once already to create the file.
    }
}

std::unique_ptr<NewFile> Win32FileSystem::createNewFile(const std::string &name, bool replace)
{
    return std::make_unique<Win32NewFile>(name, replace);
}

std::unique_ptr<OsFile> Win32FileSystem::createScratchFile()
{
    constexpr FileKind kind = FileKind::Temporary;
    std::array<wchar_t, MAX_PATH + 1> dir{};
    const DWORD dirLength = GetTempPathW(DWORD(dir.size()), dir.data());
    if (dirLength == 0 || dirLength > dir.size())
        fail(FileAction::Open, "", dirLength == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE, kind);
    // The folder as it is written, without the backslash the call ends it in.
    std::string shown = narrow(std::wstring_view(dir.data(), dirLength));
    if (shown.size() > 3 && shown.back() == '\\')
        shown.pop_back();
    std::array<wchar_t, MAX_PATH + 1> name{};
    // Makes the file empty under a name of its own; deleted on close, it goes
    // with the last handle, and no other opener is let in meanwhile.
    if (GetTempFileNameW(dir.data(), L"zrv", 0, name.data()) == 0)
        fail(FileAction::Open, shown, GetLastError(), kind);
    const HANDLE handle = CreateFileW(name.data(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DeleteFileW(name.data());
        fail(FileAction::Open, shown, error, kind);
    }
    return fileOfKind(kind, std::make_unique<Win32File>(handle, shown, false));
}

bool Win32FileSystem::sameFile(const std::string &a, const std::string &b)
{
    const auto first = identityOf(a);
    if (!first)
        return false;
    const auto second = identityOf(b);
    return second && *first == *second;
}

std::string Win32FileSystem::resolvedName(const std::string &name)
{
    const std::wstring wide = widen(name);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return name;
    const Handle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (isMissing(error))
            return name;
        fail(FileAction::Open, name, error);
    }
    const DWORD needed = GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (needed == 0)
        fail(FileAction::Open, name, GetLastError());
    std::wstring path(needed, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file.get(), path.data(), needed, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= needed)
        fail(FileAction::Open, name, length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    path.resize(length);
    // "\\?\C:\..." as the call gives it; the plain form where it is one.
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':')
        path.erase(0, 4);
    const std::string resolved = narrow(path);
    return resolved.empty() ? name : resolved;
}

bool Win32FileSystem::exists(const std::string &name)
{
    return identityOf(name).has_value();
}

bool Win32FileSystem::renameFile(const std::string &from, const std::string &to)
{
    const std::wstring wideFrom = widen(from, FileAction::Write);
    const std::wstring wideTo = widen(to, FileAction::Write);
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken.
    if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return false;
        fail(FileAction::Write, from, error);
    }
    return true;
}

bool Win32FileSystem::removeFile(const std::string &name)
{
    const std::wstring wide = widen(name, FileAction::Write);
    if (!DeleteFileW(wide.c_str())) {
        const DWORD error = GetLastError();
        if (isMissing(error))
            return false;
        fail(FileAction::Write, name, error);
    }
    // Windows offers a program no flush of a directory; the file system
    // commits the removed entry through its own log. Where it deletes the
    // classic way rather than the POSIX way, a file that another process has
    // open (with FILE_SHARE_DELETE) keeps its name until that handle closes,
    // and until then the name can be neither opened nor made again.
    return true;
}

std::string utf8OfArgument(std::wstring_view argument)
{
    // By hand rather than by WideCharToMultiByte, which writes a lone
    // surrogate as U+FFFD and so would name another file.
    std::string out;
    out.reserve(argument.size() * 3);
    for (std::size_t i = 0; i < argument.size(); ++i) {
        char32_t p = char16_t(argument[i]);
        if (p >= 0xD800 && p < 0xDC00 && i + 1 < argument.size() && argument[i + 1] >= 0xDC00 && argument[i + 1] < 0xE000)
            p = 0x10000 + ((p - 0xD800) << 10) + (char16_t(argument[++i]) - 0xDC00);
        if (p < 0x80) {
            out.push_back(char(p));
        } else if (p < 0x800) {
            out.push_back(char(0xC0 | (p >> 6)));
            out.push_back(char(0x80 | (p & 0x3F)));
        } else if (p < 0x10000) {
            out.push_back(char(0xE0 | (p >> 12)));
            out.push_back(char(0x80 | ((p >> 6) & 0x3F)));
            out.push_back(char(0x80 | (p & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (p >> 18)));
            out.push_back(char(0x80 | ((p >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((p >> 6) & 0x3F)));
            out.push_back(char(0x80 | (p & 0x3F)));
        }
    }
    return out;
}

std::string windowsReason(std::uint32_t errorCode)
{
    std::array<wchar_t, 1024> text{};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                                        0, text.data(), DWORD(text.size()), nullptr);
    std::wstring_view view(text.data(), std::min<std::size_t>(length, text.size()));
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' '))
        view.remove_suffix(1);
    std::string reason = narrow(view);
    // A code the system has no text for still names the failure.
    if (reason.empty())
        reason = "System error " + std::to_string(errorCode) + ".";
    return reason;
}

} // namespace zrv
