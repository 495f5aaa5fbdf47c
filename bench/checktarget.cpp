/*
 * Starts a helper program as the process to be read and prepares what the check benchmarks measure
 * on it. The constructor forks it and gathers its printed lines, from which checkRecord builds the
 * address text. chainReads runs a real check of that text with a recording memory in between, and
 * floorReads repeats the recorded reads. The addresses belong to one run of the target, so the
 * CheckTarget must outlive their use.
 */
#include "checktarget.h"

#include "checkedgame.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrvbench {

namespace {

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

CheckTarget::CheckTarget(const char *program, const std::string &image)
{
    int in[2];
    int out[2];
    // Close-on-exec keeps these descriptors out of the program started below; dup2 gives it copies
    // on 0 and 1 without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        failSystem("pipe2");
    m_pid = ::fork();
    if (m_pid < 0)
        failSystem("fork");
    if (m_pid == 0) {
        if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0)
            ::_exit(126);
        if (image.empty())
            ::execl(program, program, static_cast<char *>(nullptr));
        else
            ::execl(program, program, "--image", image.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Kept open until the destructor, where closing it gives the target end of input before
    // waitpid waits for its exit.
    m_input = in[1];
    // The parent's copy of the write end is closed by now, so fgets returns null if the target
    // exits before "ready" instead of blocking.
    std::FILE *text = ::fdopen(out[0], "r");
    if (!text)
        failSystem("fdopen");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, text)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line == "ready")
            break;
        // The first word is the key, the second is dropped and the rest is kept: "chain 7 a b"
        // stores "a b" under "chain". A line with fewer than two spaces is skipped, and a repeated
        // kind keeps its last line.
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        if (second != std::string::npos)
            m_lines[line.substr(0, first)] = line.substr(second + 1);
    }
    std::fclose(text);
    if (m_lines.count("chain") == 0)
        throw std::runtime_error(std::string(program) + " did not write its lines");
}

CheckTarget::~CheckTarget()
{
    ::close(m_input);
    ::waitpid(m_pid, nullptr, 0);
}

// A step longer than the target's chain line: the target's first block holds
// its own address at offset 0.
std::shared_ptr<zrv::ProcessMemory> CheckTarget::open() const
{
    zrv::ProcessOpening opening = zrv::openProcessMemory(pid());
    if (!opening.memory)
        throw std::runtime_error(opening.error.message);
    return std::move(opening.memory);
}

std::string checkRecord(const CheckTarget &target)
{
    std::string chain = target.line("chain");
    // The added step goes before the first arrow: A -> 368 -> 130 X becomes A -> 0 -> 368 -> 130
    // X. The last word, X, is then cut and the lines end in value 1 to value 5.
    chain.insert(chain.find(" -> "), " -> 0");
    std::string addresses;
    for (int i = 0; i < kCheckLines; ++i)
        addresses += (i ? "\r\n" : "") + chain.substr(0, chain.rfind(' ')) + " value " + std::to_string(i + 1);
    return addresses;
}

std::vector<Read> chainReads(const std::shared_ptr<zrv::ProcessMemory> &memory, const std::string &addresses,
                             std::uint32_t pid)
{
    class Recording : public zrv::ProcessMemory {
    public:
        explicit Recording(std::shared_ptr<zrv::ProcessMemory> inner) : m_inner(std::move(inner)) {}
        unsigned pointerSize() const override { return m_inner->pointerSize(); }
        std::optional<zrv::LoadedModule> module(std::string_view name) const override { return m_inner->module(name); }
        zrv::ReadOutcome read(std::uint64_t address, std::span<std::byte> bytes) override
        {
            // Noted before the read is made, so a read that fails is listed too.
            reads.push_back({address, bytes.size()});
            return m_inner->read(address, bytes);
        }
        std::vector<zrv::MappedPart> moduleParts(std::string_view name) const override { return m_inner->moduleParts(name); }
        bool mapped(std::uint64_t address) const override { return m_inner->mapped(address); }
        zrv::ReadOutcome readBlock(std::uint64_t address, std::span<std::byte> bytes) override
        {
            reads.push_back({address, bytes.size()});
            return m_inner->readBlock(address, bytes);
        }
        std::string refusal() const override { return m_inner->refusal(); }
        // Each read answers before the next is made.
        std::vector<Read> reads;

    private:
        std::shared_ptr<zrv::ProcessMemory> m_inner;
    };
    const auto recording = std::make_shared<Recording>(memory);
    zrv::CheckedGame(recording, pid).check(addresses);
    std::vector<Read> reads;
    // Reads are told apart by size alone. A line takes 3 pointers and 1 value, so 5 lines must
    // give 20 reads; with another count the floor would time different work from the check.
    for (const Read &r : recording->reads) {
        if (r.size == memory->pointerSize() || r.size == 4)
            reads.push_back(r);
    }
    if (reads.size() != kCheckLines * (kCheckSteps + 1))
        throw std::runtime_error("the check read " + std::to_string(reads.size()) + " pointers and values");
    return reads;
}

void floorReads(benchmark::State &state, const std::vector<Read> &reads, std::uint32_t pid)
{
    // Enough for a 64-bit pointer; a Read of a larger size would overrun it.
    std::array<unsigned char, 8> buffer{};
    for (auto _ : state) {
        for (const Read &r : reads) {
            iovec local{buffer.data(), r.size};
            iovec remote{reinterpret_cast<void *>(std::uintptr_t(r.address)), r.size};
            if (::process_vm_readv(pid_t(pid), &local, 1, &remote, 1, 0) != ssize_t(r.size))
                failSystem("process_vm_readv");
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

} // namespace zrvbench
