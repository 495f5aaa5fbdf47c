/*
 * Reads another Windows process through a handle opened once and held until the object is
 * destroyed. openProcessMemory asks for the rights, works out the pointer width and hands the
 * handle to a Win32ProcessMemory, whose members do not change afterwards. Module look-ups take a
 * new Toolhelp snapshot by pid, while reads and region queries go through the handle, and a failed
 * one becomes a ReadOutcome in failure. processesNamed needs no handle: it goes through a snapshot
 * of the process list and matches file names as the module look-up does.
 */
#include "processmemory.h"

#include "win32filesystem.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

namespace zrv {

namespace {

std::string utf8Of(const wchar_t *text)
{
    // With -1 the length counts the terminating zero, so 0 is a failure and 1 an empty text. For
    // "a.exe" it is 6: six bytes are filled and the last, the zero, is dropped to leave five.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string utf8(std::size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr) != size)
        return {};
    utf8.pop_back();
    return utf8;
}

// Only ASCII letters are folded; the bytes of other UTF-8 characters must be equal as they stand.
bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Shared by a refused opening and by refusal(), so that both give the user the same advice.
std::string refusalOf(std::uint32_t pid)
{
    return "Windows does not let this program read process " + std::to_string(pid)
           + " (access is denied): the game runs as administrator or as another user, or protects itself. Run "
             "zrvtool.exe as the game's user, and for a game run as administrator from a command prompt started "
             "with \"Run as administrator\"";
}

// Owns the handle: the destructor closes it, and copying is deleted because two copies would close
// it twice. While it is open Windows does not give the pid to another process, so snapshots taken
// by m_pid are of the process being read.
class Win32ProcessMemory : public ProcessMemory {
public:
    Win32ProcessMemory(std::uint32_t pid, HANDLE process, unsigned pointerSize)
        : m_pid(pid), m_process(process), m_pointerSize(pointerSize)
    {
    }
    ~Win32ProcessMemory() override { CloseHandle(m_process); }
    Win32ProcessMemory(const Win32ProcessMemory &) = delete;
    Win32ProcessMemory &operator=(const Win32ProcessMemory &) = delete;

    unsigned pointerSize() const override { return m_pointerSize; }

    std::optional<LoadedModule> module(std::string_view name) const override
    {
        const auto entry = moduleEntry(name);
        if (!entry)
            return std::nullopt;
        return LoadedModule{entry->first, std::nullopt};
    }

    std::vector<MappedPart> moduleParts(std::string_view name) const override
    {
        std::vector<MappedPart> parts;
        const auto entry = moduleEntry(name);
        if (!entry)
            return parts;
        // The parts follow one another from the base to this end without gaps, since memory that
        // is not committed is listed too, as not readable.
        const std::uint64_t end = entry->first + entry->second;
        for (std::uint64_t at = entry->first; at < end;) {
            MEMORY_BASIC_INFORMATION info{};
            if (VirtualQueryEx(m_process, reinterpret_cast<LPCVOID>(std::uintptr_t(at)), &info, sizeof info) != sizeof info) {
                // Without a region size there is no next address to go on from, so the rest of the
                // range becomes one part that carries the reason.
                parts.push_back({at, end - at, false, false, failure(GetLastError())});
                break;
            }
            // The last region may reach beyond the image and is cut at its end. With at 0x12000,
            // end 0x15000 and a region up to 0x1A000, the part is 0x3000 bytes.
            const auto regionEnd = std::min<std::uint64_t>(std::uint64_t(reinterpret_cast<std::uintptr_t>(info.BaseAddress)) + info.RegionSize, end);
            // A region that does not reach past at would leave the loop at the same address for
            // good.
            if (regionEnd <= at)
                break;
            // The low byte holds the access kind; modifiers such as PAGE_GUARD lie above it and
            // would spoil the comparisons below.
            const DWORD protect = info.Protect & 0xFF;
            const bool readable = info.State == MEM_COMMIT && protect != PAGE_NOACCESS && !(info.Protect & PAGE_GUARD);
            const bool executable = protect == PAGE_EXECUTE_READ || protect == PAGE_EXECUTE_READWRITE
                                    || protect == PAGE_EXECUTE_WRITECOPY || protect == PAGE_EXECUTE;
            parts.push_back({at, regionEnd - at, readable, executable});
            at = regionEnd;
        }
        return parts;
    }

    bool mapped(std::uint64_t address) const override
    {
        MEMORY_BASIC_INFORMATION info{};
        // In a 32-bit build the cast would drop the high half: 0x100001000 would be looked up as
        // 0x1000.
        if (address > UINTPTR_MAX)
            return false;
        if (VirtualQueryEx(m_process, reinterpret_cast<LPCVOID>(std::uintptr_t(address)), &info, sizeof info) != sizeof info) {
            // Past the highest address a program may have, nothing is mapped;
            // any other failure the read there reports.
            return GetLastError() != ERROR_INVALID_PARAMETER;
        }
        return info.State == MEM_COMMIT && (info.Protect & 0xFF) != PAGE_NOACCESS && !(info.Protect & PAGE_GUARD);
    }

    ReadOutcome readBlock(std::uint64_t address, std::span<std::byte> bytes) override
    {
        // A longer span is cut to its first kMaxBlockRead bytes, and the outcome then speaks for
        // those alone.
        return readAt(address, bytes.size() > kMaxBlockRead ? bytes.first(kMaxBlockRead) : bytes);
    }

    ReadOutcome read(std::uint64_t address, std::span<std::byte> bytes) override
    {
        return readAt(address, bytes.size() > kMaxProcessRead ? bytes.first(kMaxProcessRead) : bytes);
    }

    std::string refusal() const override { return refusalOf(m_pid); }

private:
    // The base and size of the module of that name.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> moduleEntry(std::string_view name) const
    {
        // A snapshot of both the 64-bit and the 32-bit module lists; a
        // process still starting may refuse one for a moment.
        HANDLE snapshot = INVALID_HANDLE_VALUE;
        // Only ERROR_BAD_LENGTH is worth another try, five at most; other errors end the loop at
        // once and the module counts as not found.
        for (int attempt = 0; attempt < 5 && snapshot == INVALID_HANDLE_VALUE; ++attempt) {
            snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, m_pid);
            if (snapshot == INVALID_HANDLE_VALUE && GetLastError() != ERROR_BAD_LENGTH)
                break;
        }
        if (snapshot == INVALID_HANDLE_VALUE)
            return std::nullopt;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
        MODULEENTRY32W entry{};
        // Module32FirstW fails unless dwSize is set beforehand.
        entry.dwSize = sizeof entry;
        for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
            if (sameIgnoringCase(utf8Of(entry.szModule), name)) {
                found.emplace(std::uint64_t(reinterpret_cast<std::uintptr_t>(entry.modBaseAddr)), std::uint64_t(entry.modBaseSize));
                break;
            }
        }
        CloseHandle(snapshot);
        return found;
    }

    // A call on the process that failed with error (a read, or a
    // VirtualQueryEx, told as a read there would be).
    ReadOutcome failure(DWORD error) const
    {
        if (error == ERROR_ACCESS_DENIED)
            return ReadOutcome::Refused;
        DWORD status = 0;
        // The handle outlives the process, so a read after its end fails like one of unmapped
        // memory; the exit code tells the two apart.
        if (GetExitCodeProcess(m_process, &status) && status != STILL_ACTIVE)
            return ReadOutcome::Gone;
        return ReadOutcome::NotMapped;
    }

    ReadOutcome readAt(std::uint64_t address, std::span<std::byte> bytes)
    {
        SIZE_T got = 0;
        if (address > UINTPTR_MAX)
            return ReadOutcome::NotMapped;
        // Success needs the full count as well, so a partly filled buffer is not reported as Read.
        if (ReadProcessMemory(m_process, reinterpret_cast<LPCVOID>(std::uintptr_t(address)), bytes.data(), bytes.size(), &got)
            && got == bytes.size())
            return ReadOutcome::Read;
        return failure(GetLastError());
    }

    std::uint32_t m_pid;
    HANDLE m_process;
    unsigned m_pointerSize;
};

} // namespace

ProcessOpening openProcessMemory(std::uint32_t pid)
{
    // VirtualQueryEx, which lists a module's parts for its signatures, needs
    // PROCESS_QUERY_INFORMATION. A process that grants only the limited right
    // (a protected one, or one of another user's) is still read, its
    // signature lines then failing with why. Neither asks to write or to
    // operate on the process.
    HANDLE process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process && GetLastError() == ERROR_ACCESS_DENIED)
        process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        // This is the error of the last attempt: the second one's when the first was denied.
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            return {nullptr, {refusalOf(pid), true}};
        if (error == ERROR_INVALID_PARAMETER)
            return {nullptr, {"there is no process " + std::to_string(pid), false}};
        return {nullptr, {"process " + std::to_string(pid) + " could not be opened: " + windowsReason(error), false}};
    }
    // A 32-bit program on 64-bit Windows runs under WoW64, with 4-byte
    // pointers; so does every program of 32-bit Windows.
    BOOL wow64 = FALSE;
    if (!IsWow64Process(process, &wow64)) {
        // Taken before CloseHandle, which could overwrite it.
        const DWORD error = GetLastError();
        CloseHandle(process);
        return {nullptr, {"process " + std::to_string(pid) + " could not be asked its width: " + windowsReason(error), false}};
    }
    // The condition groups as (wow64 || sizeof(void *) == 4) ? 4 : 8, so a 64-bit build gives 4
    // for a WoW64 process and 8 otherwise.
    const unsigned width = wow64 || sizeof(void *) == 4 ? 4 : 8;
    return {std::make_unique<Win32ProcessMemory>(pid, process, width), {}};
}

ProcessSearch processesNamed(std::string_view name)
{
    ProcessSearch search;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        search.error = "the list of processes could not be read: " + windowsReason(GetLastError());
        return search;
    }
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const std::string exe = utf8Of(entry.szExeFile);
        if (entry.th32ProcessID != self && sameIgnoringCase(exe, name))
            search.found.push_back({std::uint32_t(entry.th32ProcessID), exe});
    }
    // The loop ends alike at the end of the list and on a failure; only ERROR_NO_MORE_FILES means
    // the list was read whole. On another error the processes found so far are still returned
    // beside the message.
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES)
        search.error = "the list of processes could not be read: " + windowsReason(error);
    CloseHandle(snapshot);
    // The snapshot promises no order, and callers are told the result is by pid.
    std::sort(search.found.begin(), search.found.end(), [](const ProcessFound &a, const ProcessFound &b) { return a.pid < b.pid; });
    return search;
}

} // namespace zrv
