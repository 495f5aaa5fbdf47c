// Finding a signature's pattern in a 64 MiB module image of pseudo-random
// bytes, where it lies once at the very end, against the floors of copying
// the same 64 MiB with memcpy and of reading them from this process with
// process_vm_readv in 1 MiB blocks, as the check of a running game will.
#include "ratioreport.h"

#include "pattern.h"

#include <benchmark/benchmark.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::size_t kImage = std::size_t(64) << 20;
constexpr std::size_t kBlock = std::size_t(1) << 20;

// mov eax, [rip+disp] ; add eax, 1 ; mov [rcx+10], eax: a pattern as the
// signature maker writes one.
const std::vector<int> kPatternBytes{0x8B, 0x05, -1, -1, -1, -1, 0x83, 0xC0, 0x01, 0x89, 0x41, 0x10};

zrv::BytePattern thePattern()
{
    zrv::BytePattern p;
    for (int b : kPatternBytes) {
        p.bytes.push_back(b < 0 ? 0 : std::uint8_t(b));
        p.fixed.push_back(b >= 0);
    }
    return p;
}

std::vector<std::uint8_t> makeImage(const zrv::BytePattern &pattern)
{
    std::vector<std::uint8_t> image(kImage);
    std::mt19937_64 random(20270101);
    for (std::size_t i = 0; i + 8 <= image.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(image.data() + i, &word, 8);
    }
    std::memcpy(image.data() + image.size() - pattern.size(), pattern.bytes.data(), pattern.size());
    return image;
}

void copyImage(benchmark::State &state, const std::vector<std::uint8_t> &image)
{
    std::vector<std::uint8_t> copy(image.size(), 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void readImage(benchmark::State &state, const std::vector<std::uint8_t> &image)
{
    std::vector<std::uint8_t> copy(image.size(), 1);
    const pid_t self = ::getpid();
    for (auto _ : state) {
        for (std::size_t at = 0; at < image.size(); at += kBlock) {
            iovec local{copy.data() + at, kBlock};
            iovec remote{const_cast<std::uint8_t *>(image.data() + at), kBlock};
            if (::process_vm_readv(self, &local, 1, &remote, 1, 0) != ssize_t(kBlock))
                throw std::system_error(errno, std::generic_category(), "process_vm_readv");
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void findSignature(benchmark::State &state, const std::vector<std::uint8_t> &image, const zrv::BytePattern &pattern)
{
    const std::vector<zrv::ImagePart> parts{{0x1000, image}};
    for (auto _ : state) {
        const auto found = zrv::findPattern(parts, pattern, 4);
        if (found.size() != 1 || found.front() != 0x1000 + image.size() - pattern.size())
            throw std::runtime_error("the pattern was not found once at the end");
        benchmark::DoNotOptimize(found.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const zrv::BytePattern pattern = thePattern();
        const std::vector<std::uint8_t> image = makeImage(pattern);
        benchmark::RegisterBenchmark("memcpy/64MiB", [&](benchmark::State &s) { copyImage(s, image); })
            ->MinTime(0.5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("process_vm_readv_1MiB/64MiB", [&](benchmark::State &s) { readImage(s, image); })
            ->MinTime(0.5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("find_signature/64MiB", [&](benchmark::State &s) { findSignature(s, image, pattern); })
            ->MinTime(0.5)
            ->Unit(benchmark::kMillisecond);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, 9, report);
        std::printf("\n");
        const double found = report.seconds("find_signature/64MiB");
        const bool pass = zrvbench::printRatio("Signature in 64 MiB of module, time / memcpy of the 64 MiB",
                                               {found, 1e-3, "ms"}, {report.seconds("memcpy/64MiB"), 1e-3, "ms"}, 1.5);
        const bool read = zrvbench::printRatio(
            "Signature in 64 MiB of module, time / process_vm_readv of the 64 MiB in 1 MiB blocks", {found, 1e-3, "ms"},
            {report.seconds("process_vm_readv_1MiB/64MiB"), 1e-3, "ms"}, 1.5);
        return pass && read ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_signature: %s\n", e.what());
        return 2;
    }
}
