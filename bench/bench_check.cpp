// zrvtool check on a running program: checking a record of 5 lines, each a
// 3-step pointer chain to a value, against the floor of the process_vm_readv
// calls those lines take (3 pointers and the value each), made one by one to
// the same addresses; and checking a signature line whose pattern lies once
// at the end of a 64 MiB module the program maps, against reading those
// 64 MiB with process_vm_readv in 1 MiB blocks. The program is the tests'
// check target.
#include "ratioreport.h"

#include "checkedgame.h"
#include "processmemory.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <cstdlib>

#include <fcntl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLines = 5;
constexpr int kSteps = 3;

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The target, running until this is destroyed, and its notebook lines by kind.
class Target {
public:
    // image: where the target makes the 64 MiB module it maps, or empty.
    explicit Target(const std::string &image = {})
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            failSystem("pipe2");
        m_pid = ::fork();
        if (m_pid < 0)
            failSystem("fork");
        if (m_pid == 0) {
            if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0)
                ::_exit(126);
            if (image.empty())
                ::execl(ZRV_CHECK_TARGET, ZRV_CHECK_TARGET, static_cast<char *>(nullptr));
            else
                ::execl(ZRV_CHECK_TARGET, ZRV_CHECK_TARGET, "--image", image.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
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
            const std::size_t first = line.find(' ');
            const std::size_t second = line.find(' ', first + 1);
            if (second != std::string::npos)
                m_lines[line.substr(0, first)] = line.substr(second + 1);
        }
        std::fclose(text);
        if (m_lines.count("chain") == 0)
            throw std::runtime_error(ZRV_CHECK_TARGET " did not write its lines");
    }
    ~Target()
    {
        ::close(m_input);
        ::waitpid(m_pid, nullptr, 0);
    }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    std::uint32_t pid() const { return std::uint32_t(m_pid); }
    const std::string &line(const std::string &kind) const { return m_lines.at(kind); }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::map<std::string, std::string> m_lines;
};

// "exe"+ROOT -> 368 -> 130 chain, a step longer: the target's first block
// holds its own address at offset 0.
std::string record(const Target &target)
{
    std::string chain = target.line("chain");
    chain.insert(chain.find(" -> "), " -> 0");
    std::string addresses;
    for (int i = 0; i < kLines; ++i)
        addresses += (i ? "\r\n" : "") + chain.substr(0, chain.rfind(' ')) + " value " + std::to_string(i + 1);
    return addresses;
}

struct Read {
    std::uint64_t address;
    std::size_t size;
};

// The reads a check of the record makes, in their order.
std::vector<Read> readsOf(const std::shared_ptr<zrv::ProcessMemory> &memory, const std::string &addresses, std::uint32_t pid)
{
    class Recording : public zrv::ProcessMemory {
    public:
        explicit Recording(std::shared_ptr<zrv::ProcessMemory> inner) : m_inner(std::move(inner)) {}
        unsigned pointerSize() const override { return m_inner->pointerSize(); }
        std::optional<zrv::LoadedModule> module(std::string_view name) const override { return m_inner->module(name); }
        zrv::ReadOutcome read(std::uint64_t address, std::span<std::byte> bytes) override
        {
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
    return recording->reads;
}

// The opened game's check as the tool and the window make it: handed to the
// game's worker, which reads, and waited for.
void check(benchmark::State &state, zrv::CheckedGame &game, const std::string &addresses)
{
    for (auto _ : state) {
        const zrv::CheckReport report = game.check(addresses);
        for (const zrv::LineCheck &line : report.lines) {
            if (!line.bytes)
                throw std::runtime_error(zrv::lineText(line));
        }
        benchmark::DoNotOptimize(report.lines.data());
    }
}

void floorReads(benchmark::State &state, const std::vector<Read> &reads, std::uint32_t pid)
{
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

constexpr std::size_t kImage = std::size_t(64) << 20;
constexpr std::size_t kBlock = std::size_t(1) << 20;

void scanImage(benchmark::State &state, zrv::CheckedGame &game, const std::string &line)
{
    for (auto _ : state) {
        const zrv::CheckReport report = game.check(line);
        if (report.lines.size() != 1 || !report.lines[0].bytes)
            throw std::runtime_error(report.lines.empty() ? "no line" : zrv::lineText(report.lines[0]));
        benchmark::DoNotOptimize(report.lines.data());
    }
}

void floorImage(benchmark::State &state, std::uint32_t pid, std::uint64_t base)
{
    std::vector<unsigned char> copy(kImage, 1);
    for (auto _ : state) {
        for (std::size_t at = 0; at < kImage; at += kBlock) {
            iovec local{copy.data() + at, kBlock};
            iovec remote{reinterpret_cast<void *>(std::uintptr_t(base + at)), kBlock};
            if (::process_vm_readv(pid_t(pid), &local, 1, &remote, 1, 0) != ssize_t(kBlock))
                failSystem("process_vm_readv");
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

// A folder of its own for the target's image, removed with what is in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string name = "/tmp/zrv-bench-XXXXXX";
        if (!::mkdtemp(name.data()))
            failSystem("mkdtemp");
        m_path = name;
    }
    ~ScratchFolder()
    {
        ::unlink(image().c_str());
        ::rmdir(m_path.c_str());
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    std::string image() const { return m_path + "/scanned.bin"; }

private:
    std::string m_path;
};

} // namespace

int main(int argc, char **argv)
{
    try {
        const Target target;
        const std::string addresses = record(target);
        zrv::ProcessOpening opening = zrv::openProcessMemory(target.pid());
        if (!opening.memory)
            throw std::runtime_error(opening.error.message);
        const std::shared_ptr<zrv::ProcessMemory> process = std::move(opening.memory);
        zrv::CheckedGame game(process, target.pid());
        const zrv::CheckReport once = game.check(addresses);
        if (once.lines.size() != kLines)
            throw std::runtime_error("the record has " + std::to_string(once.lines.size()) + " address lines");
        // The floor is the reads the chains need, the pointers and the
        // values, not whatever else the check reads (a module's header).
        std::vector<Read> reads;
        for (const Read &r : readsOf(process, addresses, target.pid())) {
            if (r.size == process->pointerSize() || r.size == 4)
                reads.push_back(r);
        }
        if (reads.size() != kLines * (kSteps + 1))
            throw std::runtime_error("the check read " + std::to_string(reads.size()) + " pointers and values");
        const std::uint32_t pid = target.pid();
        benchmark::RegisterBenchmark("check/5_lines", [&](benchmark::State &s) { check(s, game, addresses); })
            ->MinTime(0.2);
        benchmark::RegisterBenchmark("process_vm_readv/20", [&](benchmark::State &s) { floorReads(s, reads, pid); })
            ->MinTime(0.2);

        const ScratchFolder folder;
        const Target imaged(folder.image());
        zrv::ProcessOpening imageOpening = zrv::openProcessMemory(imaged.pid());
        if (!imageOpening.memory)
            throw std::runtime_error(imageOpening.error.message);
        const auto module = imageOpening.memory->module("scanned.bin");
        if (!module)
            throw std::runtime_error("the target's image is not mapped");
        zrv::CheckedGame imageGame(std::move(imageOpening.memory), imaged.pid());
        const std::string signature = imaged.line("image");
        const std::uint32_t imagePid = imaged.pid();
        const std::uint64_t imageBase = module->base;
        benchmark::RegisterBenchmark("check/signature_in_64MiB", [&](benchmark::State &s) { scanImage(s, imageGame, signature); })
            ->MinTime(0.5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("process_vm_readv_1MiB/64MiB", [&](benchmark::State &s) { floorImage(s, imagePid, imageBase); })
            ->MinTime(0.5)
            ->Unit(benchmark::kMillisecond);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 9, report);
        std::printf("\n");
        const bool pass = zrvbench::printRatio(
            "Companion tool, check of a 5-line record with 3-step chains, time / the same 20 process_vm_readv calls",
            {report.seconds("check/5_lines"), 1e-6, "us"}, {report.seconds("process_vm_readv/20"), 1e-6, "us"}, 1.5);
        const bool scanned = zrvbench::printRatio(
            "Companion tool, check of a signature in a running program's 64 MiB module, time / process_vm_readv of the 64 MiB in 1 MiB blocks",
            {report.seconds("check/signature_in_64MiB"), 1e-3, "ms"},
            {report.seconds("process_vm_readv_1MiB/64MiB"), 1e-3, "ms"}, 1.5);
        return pass && scanned ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_check: %s\n", e.what());
        return 2;
    }
}
