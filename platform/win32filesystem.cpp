#include "win32filesystem.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

[[noreturn]] void fail(FileAction action, const std::string &name, DWORD errorCode)
{
    throw FileError(action, name, windowsReason(errorCode));
}

std::wstring widen(const std::string &name)
{
    if (name.empty())
        return {};
    if (name.size() > std::size_t(INT_MAX))
        fail(FileAction::Open, name, ERROR_FILENAME_EXCED_RANGE);
    // Refuses bytes that are not UTF-8 rather than opening some other name.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), nullptr, 0);
    if (length == 0)
        fail(FileAction::Open, name, GetLastError());
    std::wstring wide(std::size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), wide.data(), length) != length)
        fail(FileAction::Open, name, GetLastError());
    return wide;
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

bool lock(HANDLE handle, DWORD flags)
{
    OVERLAPPED position = at(kLockOffset);
    return LockFileEx(handle, flags, 0, 1, 0, &position) != 0;
}

bool unlock(HANDLE handle)
{
    OVERLAPPED position = at(kLockOffset);
    return UnlockFileEx(handle, 0, 1, 0, &position) != 0;
}

class Win32File : public OsFile {
public:
    Win32File(HANDLE handle, std::string name) : m_handle(handle), m_name(std::move(name)) {}
    ~Win32File() override
    {
        // Only reached when close() was never called: nothing is pending.
        if (m_handle != INVALID_HANDLE_VALUE) {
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
        if (offset > std::uint64_t(LLONG_MAX) - data.size())
            fail(FileAction::Write, m_name, ERROR_FILE_TOO_LARGE);
        std::size_t done = 0;
        while (done < data.size()) {
            const DWORD want = DWORD(std::min(data.size() - done, kMaxTransfer));
            OVERLAPPED position = at(offset + done);
            DWORD put = 0;
            if (!WriteFile(m_handle, data.data() + done, want, &put, &position))
                fail(FileAction::Write, m_name, GetLastError());
            if (put == 0)
                fail(FileAction::Write, m_name, ERROR_DISK_FULL);
            done += put;
        }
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
        const bool unlocked = unlock(handle);
        const DWORD unlockError = unlocked ? ERROR_SUCCESS : GetLastError();
        if (!CloseHandle(handle))
            fail(FileAction::Close, m_name, GetLastError());
        if (!unlocked)
            fail(FileAction::Close, m_name, unlockError);
    }

private:
    HANDLE m_handle;
    std::string m_name;
};

} // namespace

std::unique_ptr<OsFile> Win32FileSystem::openLocked(const std::string &name)
{
    const std::wstring wide = widen(name);
    // Others may open, rename or delete the file as they may on POSIX; only
    // the lock keeps a second writer out.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail(FileAction::Open, name, GetLastError());
    // OPEN_ALWAYS tells an existing file apart by this code, set even on success.
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;

    auto undo = [&](DWORD errorCode, const char *reason = nullptr) {
        CloseHandle(handle);
        if (created)
            DeleteFileW(wide.c_str());
        throw FileError(FileAction::Open, name, reason ? std::string(reason) : windowsReason(errorCode));
    };

    if (!lock(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION)
            undo(error, kAlreadyOpenReason);
        undo(error);
    }

    // There is no directory to sync on Windows; flushing the new file once
    // has the file system commit it, its entry included.
    if (created && !FlushFileBuffers(handle))
        undo(GetLastError());
    return std::make_unique<Win32File>(handle, name);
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
