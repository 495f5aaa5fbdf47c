// The data file as the operating system offers it: an open, locked file read
// and written at 64-bit byte offsets, and whole new files written in one piece.
#pragma once

#include "fileerror.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zrv {

// What the name a file was opened by leads to now.
enum class NameLeads {
    Here,      // the open file
    Elsewhere, // another file: one was renamed or copied over the name
    Nowhere,   // nothing: the file was moved away or deleted
};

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
    // Where name() leads now, through links. A writer holds its file for as
    // long as it runs, and another program may meanwhile rename a file over
    // the name, or remove it: the writes would then go into a file nobody
    // finds. Throws FileError (a write's) when the name cannot be looked up.
    // A file that wraps another asks that one; a file no name leads to (in
    // memory) answers Here.
    virtual NameLeads whereNameLeads() = 0;

    // A file held for writing may be read meanwhile by readers that keep out
    // of its saves (FileSystem::openSharedWhileHeld). Its writer admits them
    // once the file is fit to read, and then brackets every change with
    // beginSave and endSave; a reader holds off saves for its read-through.
    // Files that admit nobody (in memory, or a reader's) do nothing here.
    virtual void admitReaders() {}
    // Keeps new readers out and waits for none: false, and nothing taken, while
    // a reader is reading the file through.
    virtual bool beginSave() { return true; }
    // Lets readers in again.
    virtual void endSave() {}
};

// A new file written front to back, that takes its name only when whole.
// Destroyed before commit(), it leaves nothing under any name, except where
// the system offers no unnamed files: the temporary left by a writer that was
// killed is then removed by the next createNewFile of the same name.
class NewFile {
public:
    virtual ~NewFile() = default;
    // Appends data. Throws FileError.
    virtual void write(std::span<const std::byte> data) = 0;
    // Flushes the file to the medium and puts it under its name, as
    // writeNewFile describes: false, and nothing changed, when the name exists
    // and replacing was not asked for. Throws FileError. Call it once.
    virtual bool commit() = 0;
};

// The file, whose failures are told as those of a file of that kind.
std::unique_ptr<OsFile> fileOfKind(FileKind kind, std::unique_ptr<OsFile> file);

} // namespace zrv
