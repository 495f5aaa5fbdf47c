// The real file system with failures injected on request: an open that is
// refused, a read that fails, a write that stops after some bytes, a sync that
// fails. Each armed fault fires once, after the given number of calls went through.
#pragma once

#include "filesystem.h"
#include "wrappedfilesystem.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace zrvtest {

struct Faults {
    std::optional<int> open;             // errno of a refused open
    std::string unreadable;              // every readSmallFile of this name is refused ...
    int unreadableErrno = EACCES;        // ... with this errno, as another user's file is
    std::optional<int> read;             // errno of the next failing read
    int readsBefore = 0;                 // reads that still go through before it
    std::optional<std::size_t> writeCut; // next write stops after this many bytes ...
    int writesBefore = 0;                // writes that still go through before it
    int writeErrno = ENOSPC;             // ... with this errno,
    bool cutKills = false;               // ... or the process dies there: Killed is thrown
    std::optional<int> sync;             // errno of the next failing sync
    std::optional<std::uint64_t> size;   // length the file claims to have, kept
    int writes = 0;                      // writes that reached the file
    int syncs = 0;
};

// A write cut short by the end of the process: nothing the code under test
// catches, so it gets no chance to repair anything.
struct Killed {};

class FaultyFileSystem : public zrvtest::WrappedFileSystem {
public:
    std::unique_ptr<zrv::OsFile> openLocked(const std::string &name) override;
    std::unique_ptr<zrv::OsFile> openShared(const std::string &name) override;
    std::unique_ptr<zrv::OsFile> createOwnFile(const std::string &name) override;
    std::optional<zrv::SmallFile> readSmallFile(const std::string &name, std::size_t maxSize) override;
    Faults faults;
};

} // namespace zrvtest
