// Another program's memory, read and never written: the modules it has
// loaded and the parts their images are mapped as, its pointer width, reads
// of a few bytes at an address and reads of a block of an image. On Linux
// through /proc and process_vm_readv, on Windows through ReadProcessMemory;
// neither stops the program nor attaches to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {

// The most bytes one read takes: a pointer or a value, nothing larger.
inline constexpr std::size_t kMaxProcessRead = 16;
// The most bytes one block read takes, so that each answers within a read's
// deadline.
inline constexpr std::size_t kMaxBlockRead = std::size_t(1) << 20;

enum class ReadOutcome {
    Read,      // every byte asked for
    NotMapped, // no readable memory there, or not all of it
    Refused,   // the system does not let this process read that one
    Gone,      // the process has ended
    NoAnswer,  // the read did not end by the deadline its caller gave it
};

struct LoadedModule {
    std::uint64_t base;
    // As wide as the module's code takes them, when the module says so (a
    // Windows image's machine type); otherwise the process's.
    std::optional<unsigned> pointerSize;
};

// A run of a module's image with one protection, as the process maps it.
struct MappedPart {
    std::uint64_t address;
    std::uint64_t size;
    bool readable;
    bool executable;
    // Read, unless the system would not say how this run is mapped (on
    // Windows, a VirtualQueryEx that failed): then why, as a read of it would
    // say, and the run is the rest of the module's range.
    ReadOutcome listed = ReadOutcome::Read;
    friend bool operator==(const MappedPart &, const MappedPart &) = default;
};

class ProcessMemory {
public:
    virtual ~ProcessMemory() = default;
    // 4 or 8: the width of a pointer in the program.
    virtual unsigned pointerSize() const = 0;
    // The module of that file name, as the program's system compares names,
    // where it is loaded now: on Linux, as the process's mappings were a few
    // seconds ago at most, and re-read when it is not found. Safe to call
    // while another thread reads or looks up.
    virtual std::optional<LoadedModule> module(std::string_view name) const = 0;
    // Reads into bytes, at most kMaxProcessRead of them.
    virtual ReadOutcome read(std::uint64_t address, std::span<std::byte> bytes) = 0;
    // The parts of that module's image, by address from its base on: on
    // Linux the mappings of its file and the memory right after them that
    // holds its zeroed data; on Windows the regions of the image's range.
    // Empty when the module is not loaded.
    virtual std::vector<MappedPart> moduleParts(std::string_view name) const = 0;
    // Whether any memory of the program is mapped at address; also when the
    // system would not say, so that the read there says what it finds.
    virtual bool mapped(std::uint64_t address) const = 0;
    // Reads into bytes, at most kMaxBlockRead of them: Read only when every
    // byte was.
    virtual ReadOutcome readBlock(std::uint64_t address, std::span<std::byte> bytes) = 0;
    // Why reading was refused and what the user can do, in a sentence or two.
    virtual std::string refusal() const = 0;
};

// A process that could not be opened for reading, with why; refused is set
// when the system's rules forbid it (the message then says which rule).
struct ProcessOpenError {
    std::string message;
    bool refused = false;
};

struct ProcessOpening {
    std::unique_ptr<ProcessMemory> memory; // null when it could not be opened
    ProcessOpenError error;
};

ProcessOpening openProcessMemory(std::uint32_t pid);

struct ProcessFound {
    std::uint32_t pid;
    std::string commandLine; // its first words, as the system lists them
};

struct ProcessSearch {
    std::vector<ProcessFound> found; // by pid
    std::string error;               // why the list of processes could not be read whole
};

// The processes, other than this one, whose executable has that file name;
// for a Windows program run by wine, the Windows executable's name, compared
// without case.
ProcessSearch processesNamed(std::string_view name);

} // namespace zrv
