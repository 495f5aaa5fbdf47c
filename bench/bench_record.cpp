// How long one save (a durable 175-byte write) and one show (a read) take.
#include "platform/posixfilesystem.h"
#include "platform/textops.h"
#include "record/recordfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string scratchFile()
{
    std::string dir = (std::filesystem::temp_directory_path() / "zrv-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        std::abort();
    return dir + "/ZRV32.dll";
}

void BM_SaveRecord(benchmark::State &state)
{
    const std::string name = scratchFile();
    zrv::PosixFileSystem fs;
    zrv::RecordFile file(fs, name);
    zrv::Zapis z;
    zrv::assignFixed(z.Ime, u"Doom");
    for (auto _ : state)
        file.write(1, z);
    file.close();
    std::filesystem::remove_all(std::filesystem::path(name).parent_path());
}
BENCHMARK(BM_SaveRecord);

void BM_ReadRecord(benchmark::State &state)
{
    const std::string name = scratchFile();
    zrv::PosixFileSystem fs;
    zrv::RecordFile file(fs, name);
    zrv::Zapis z;
    for (int n = 1; n <= 100; ++n)
        file.write(n, z);
    std::int32_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(file.read(n++ % 100 + 1));
    file.close();
    std::filesystem::remove_all(std::filesystem::path(name).parent_path());
}
BENCHMARK(BM_ReadRecord);

} // namespace
