// The tests' check target as the check benchmarks run it: started, its
// notebook lines read, a record of 5 lines of 3-step chains to its value, the
// reads a check of the record makes, and the floor of those reads made one by
// one with process_vm_readv.
#pragma once

#include "processmemory.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zrvbench {

constexpr int kCheckLines = 5;
constexpr int kCheckSteps = 3;

// The target, running until this is destroyed, and its notebook lines by kind.
class CheckTarget {
public:
    // image: where the target makes the 64 MiB module it maps, or empty.
    explicit CheckTarget(const char *program, const std::string &image = {});
    ~CheckTarget();
    CheckTarget(const CheckTarget &) = delete;
    CheckTarget &operator=(const CheckTarget &) = delete;

    std::uint32_t pid() const { return std::uint32_t(m_pid); }
    // The target opened for reading, as a check opens a game; throws when
    // it cannot be.
    std::shared_ptr<zrv::ProcessMemory> open() const;
    const std::string &line(const std::string &kind) const { return m_lines.at(kind); }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::map<std::string, std::string> m_lines;
};

// kCheckLines lines "exe"+ROOT -> 0 -> 368 -> 130, CR LF between them.
std::string checkRecord(const CheckTarget &target);

struct Read {
    std::uint64_t address;
    std::size_t size;
};

// The pointers and values a check of addresses reads, in their order, not
// whatever else it reads (a module's header); throws unless there are
// kCheckLines * (kCheckSteps + 1).
std::vector<Read> chainReads(const std::shared_ptr<zrv::ProcessMemory> &memory, const std::string &addresses,
                             std::uint32_t pid);

// The floor: reads made one by one, each with its own process_vm_readv.
void floorReads(benchmark::State &state, const std::vector<Read> &reads, std::uint32_t pid);

} // namespace zrvbench
