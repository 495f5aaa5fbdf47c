/*
 * Supplies the system-independent part of the file layer: an in-memory file, default FileSystem
 * operations composed from other FileSystem calls, error texts and two polling waits. A FileError
 * joins a subject, a verb and a reason into one message and also keeps the parts, so a caller such
 * as tryOpenLocked can rethrow the bare reason under another action. The defaults trade efficiency
 * for needing few primitives; FileSystemProtocol overrides some of them. Its lock attempts run
 * through the waits here, which block the calling thread between tries.
 */
#include "filesystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace zrv {

namespace {

// Past participles, because the constructor of FileError places them after "could not be".
const char *verb(FileAction action)
{
    switch (action) {
    case FileAction::Open: return "opened";
    case FileAction::Read: return "read";
    case FileAction::Write: return "written";
    case FileAction::Close: return "closed";
    }
    return "used";
}

std::string subject(FileKind kind, const std::string &fileName)
{
    switch (kind) {
    case FileKind::DataFile: return "The data file " + fileName;
    case FileKind::Journal: return "The journal " + fileName;
    // For a temporary, fileName is the directory it lies in, not its own name; when empty, the
    // place is left out.
    case FileKind::Temporary: return fileName.empty() ? "A temporary file" : "A temporary file in " + fileName;
    }
    return "The file " + fileName;
}

// Wraps a file it owns and passes each operation on inside asKind with the stored kind; name()
// goes straight through.
class KindOfFile : public OsFile {
public:
    KindOfFile(FileKind kind, std::unique_ptr<OsFile> file) : m_kind(kind), m_file(std::move(file)) {}
    const std::string &name() const override { return m_file->name(); }
    std::uint64_t size() override { return asKind(m_kind, [&] { return m_file->size(); }); }
    std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        return asKind(m_kind, [&] { return m_file->readAt(offset, buffer); });
    }
    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        asKind(m_kind, [&] { m_file->writeAt(offset, data); });
    }
    void sync() override { asKind(m_kind, [&] { m_file->sync(); }); }
    void truncate(std::uint64_t size) override { asKind(m_kind, [&] { m_file->truncate(size); }); }
    void close() override { asKind(m_kind, [&] { m_file->close(); }); }
    NameLeads whereNameLeads() override { return asKind(m_kind, [&] { return m_file->whereNameLeads(); }); }
    // OsFile has its own versions of this call, beginSave and endSave, as MemoryFile does without
    // them. Dropping a forward here would still compile but would no longer reach the wrapped
    // file.
    void admitReaders() override { asKind(m_kind, [&] { m_file->admitReaders(); }); }
    bool beginSave() override { return asKind(m_kind, [&] { return m_file->beginSave(); }); }
    void endSave() override { asKind(m_kind, [&] { m_file->endSave(); }); }

private:
    FileKind m_kind;
    std::unique_ptr<OsFile> m_file;
};

// Collects the pieces in memory and touches the file system only in commit, so one dropped before
// that leaves nothing behind. It keeps a reference to fs, which must outlive it.
class BufferedNewFile : public NewFile {
public:
    BufferedNewFile(FileSystem &fs, std::string name, bool replace) : m_fs(fs), m_name(std::move(name)), m_replace(replace) {}
    void write(std::span<const std::byte> data) override { m_data.insert(m_data.end(), data.begin(), data.end()); }
    bool commit() override { return m_fs.writeNewFile(m_name, m_data, m_replace); }

private:
    FileSystem &m_fs;
    std::string m_name;
    bool m_replace;
    std::vector<std::byte> m_data;
};

class MemoryFile : public OsFile {
public:
    const std::string &name() const override { return m_name; }
    std::uint64_t size() override { return m_data.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        // Tested first because the subtraction below is unsigned and would wrap for an offset past
        // the end.
        if (offset >= m_data.size())
            return 0;
        const std::size_t got = std::min(buffer.size(), std::size_t(m_data.size() - offset));
        std::copy_n(m_data.begin() + std::ptrdiff_t(offset), got, buffer.begin());
        return got;
    }
    void writeAt(std::uint64_t offset, std::span<const std::byte> data) override
    {
        // Writing past the end fills the gap with zero bytes: with 10 bytes held, 4 bytes at
        // offset 20 give a size of 24, and bytes 10 to 19 are zero.
        if (m_data.size() < offset + data.size())
            m_data.resize(std::size_t(offset + data.size()));
        std::copy(data.begin(), data.end(), m_data.begin() + std::ptrdiff_t(offset));
    }
    void sync() override {}
    void truncate(std::uint64_t size) override { m_data.resize(std::size_t(size)); }
    void close() override { m_data = {}; }
    NameLeads whereNameLeads() override { return NameLeads::Here; }

private:
    std::string m_name = "memory";
    std::vector<std::byte> m_data;
};

} // namespace

std::unique_ptr<OsFile> FileSystem::createScratchFile()
{
    return std::make_unique<MemoryFile>();
}

// The default commits through writeNewFile, while FileSystemProtocol::writeNewFile calls
// createNewFile. A file system must therefore override at least one of the two, or they would call
// each other without end.
std::unique_ptr<NewFile> FileSystem::createNewFile(const std::string &name, bool replace)
{
    return std::make_unique<BufferedNewFile>(*this, name, replace);
}

std::unique_ptr<OsFile> FileSystem::createOwnFile(const std::string &name)
{
    if (exists(name))
        return nullptr;
    return openLocked(name);
}

std::string FileSystem::resolvedName(const std::string &name)
{
    return name;
}

// Reads everything before comparing, so maxSize bounds what is returned, not what is read. A file
// of exactly maxSize bytes is still returned; a larger one gives empty bytes and a description.
std::optional<SmallFile> FileSystem::readSmallFile(const std::string &name, std::size_t maxSize)
{
    auto bytes = readWholeFile(name);
    if (!bytes)
        return std::nullopt;
    if (bytes->size() > maxSize)
        return SmallFile{{}, "a file of " + std::to_string(bytes->size()) + " bytes"};
    return SmallFile{std::move(*bytes), {}};
}

bool FileSystem::renameFile(const std::string &from, const std::string &to)
{
    const auto bytes = readWholeFile(from);
    if (!bytes)
        throw FileError(FileAction::Write, from, systemReason(ENOENT));
    // Passes false for replace, and the source is removed only after the copy is written; when
    // this returns false, from stays as it was.
    if (!writeNewFile(to, *bytes, false))
        return false;
    removeFile(from);
    return true;
}

std::unique_ptr<OsFile> fileOfKind(FileKind kind, std::unique_ptr<OsFile> file)
{
    return std::make_unique<KindOfFile>(kind, std::move(file));
}

FileError::FileError(FileAction action, const std::string &fileName, const std::string &reason, FileKind kind)
    : std::runtime_error(subject(kind, fileName) + " could not be " + verb(action) + ".\n\n" + reason)
    , m_action(action)
    , m_kind(kind)
    , m_fileName(fileName)
    , m_reason(reason)
{
}

// Turns each pair of newlines, such as the one FileError puts before its reason, into one space:
// "a\n\nb" becomes "a b". A single newline is kept. At the last character substr yields just one,
// so the comparison fails without reading past the end.
std::string oneLine(std::string_view message)
{
    std::string line;
    line.reserve(message.size());
    for (std::size_t at = 0; at < message.size(); ++at) {
        if (message.substr(at, 2) == "\n\n") {
            line += ' ';
            ++at;
        } else {
            line += message[at];
        }
    }
    return line;
}

// Expects kind with its article, as kindText gives it: "a device" makes "It is a device, not a
// regular file".
std::string notRegularFileReason(const std::string &kind)
{
    return "It is " + kind + ", not a regular file, and a notebook is kept only in a regular file. Nothing was "
           "written to it.";
}

std::string lockFileNotRegularReason(const std::string &lockName, const std::string &kind)
{
    return "Its writers lock it through the file " + lockName + " beside it, which is " + kind
           + ", not a regular file. Nothing was written. Remove " + lockName + " and try again.";
}

std::string unreadableDirectoryReason(const std::string &directory)
{
    return "The tool needs to read the directory " + directory
           + " to write a file in it safely (its entries are flushed to disk), and may only write in it. Nothing was "
             "written. Let it read the directory and try again.";
}

LockAttempt waitOutReaders(const std::function<LockAttempt()> &attempt)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReaderWaitMilliseconds);
    for (;;) {
        const LockAttempt outcome = attempt();
        // Only HeldByReaders is worth another try; Taken and HeldByWriter return at once. The
        // deadline is checked after the attempt, so at least one is made, and a caller that gets
        // HeldByReaders knows the time ran out.
        if (outcome != LockAttempt::HeldByReaders || Clock::now() >= deadline)
            return outcome;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Tries before looking at the clock, so zero milliseconds still means one attempt. An exception
// from attempt ends the wait and reaches the caller.
bool waitUntil(int milliseconds, const std::function<bool()> &attempt)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (attempt())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string systemReason(int errorNumber)
{
    // The conversion to std::string copies the text at once, as a later strerror call may
    // overwrite it.
    return std::strerror(errorNumber);
}

} // namespace zrv
