// The data file as the operating system offers it: an open, exclusively
// locked file read and written at 64-bit byte offsets. FileSystem is the seam
// the program opens files through, so another OS (or a test) can supply its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace zrv {

enum class FileAction { Open, Read, Write, Close };

// Every failure of the data file, with the system's own reason.
class FileError : public std::runtime_error {
public:
    FileError(FileAction action, const std::string &fileName, const std::string &reason);

    FileAction action() const { return m_action; }
    const std::string &reason() const { return m_reason; }

private:
    FileAction m_action;
    std::string m_reason;
};

// The system's text for an errno value.
std::string systemReason(int errorNumber);

// The reason given when another copy of the program holds the file's lock.
inline constexpr const char *kAlreadyOpenReason =
    "It is already open in another copy of the program. Close that copy and start again.";

class OsFile {
public:
    virtual ~OsFile() = default;

    virtual const std::string &name() const = 0;
    virtual std::uint64_t size() = 0;
    // Fills as much of buffer as the file holds from offset; returns the count.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) = 0;
    // Writes all of data or throws.
    virtual void writeAt(std::uint64_t offset, std::span<const std::byte> data) = 0;
    // Data written so far is on the medium when this returns.
    virtual void sync() = 0;
    virtual void truncate(std::uint64_t size) = 0;
    // Releases the lock and the handle; further calls are errors.
    virtual void close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens name for reading and writing, creating it empty when missing, and
    // takes an exclusive lock without waiting. Throws FileError; a file the
    // call created is removed again when a later step of the open fails.
    virtual std::unique_ptr<OsFile> openLocked(const std::string &name) = 0;
};

} // namespace zrv
