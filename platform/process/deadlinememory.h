// Reads of another program's memory that end by a deadline. A read of a page
// the program never answers for (a userfaultfd page nobody serves, a file
// mapping on a hung network share) blocks inside the system for ever; here it
// is done on a thread of its own, which is left to itself at the deadline, so
// that the caller goes on and later reads get threads of their own.
#pragma once

#include "processmemory.h"

#include <chrono>
#include <memory>

namespace zrv {

class DeadlineMemory final : public ProcessMemory {
public:
    // memory is shared with the threads of reads that did not answer, which
    // may outlive this.
    DeadlineMemory(std::shared_ptr<ProcessMemory> memory, std::chrono::milliseconds limit);

    unsigned pointerSize() const override;
    std::optional<LoadedModule> module(std::string_view name) const override;
    // NoAnswer when the read has not ended within limit(); bytes are then
    // left as they were.
    ReadOutcome read(std::uint64_t address, std::span<std::byte> bytes) override;
    std::string refusal() const override;

    std::chrono::milliseconds limit() const { return m_limit; }

    // Whether the thread of some read, of any DeadlineMemory, has not ended:
    // then the program should end with _Exit, as work done at exit that stops
    // every thread (LeakSanitizer's) waits for ever on one blocked there.
    static bool readsLeftRunning();

private:
    std::shared_ptr<ProcessMemory> m_memory;
    std::chrono::milliseconds m_limit;
};

} // namespace zrv
