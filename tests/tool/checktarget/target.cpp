// A program whose memory zrvtool check reads in the tests: known values in
// its own data, at the end of a pointer chain on the heap and in a shared
// library it links. It writes, for each, the address where the value is and
// the line of the notebook that leads there, then waits for its standard
// input to close.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
float *zrvt_library_value();
std::int32_t zrvt_data_value = 100;
void *zrvt_chain_root = nullptr;
}

namespace {

const char *fileName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The load address of the object holding symbol, as the dynamic linker has it.
std::uintptr_t baseOf(const void *symbol, const char **name)
{
    Dl_info info{};
    if (dladdr(symbol, &info) == 0) {
        std::fprintf(stderr, "dladdr failed\n");
        std::exit(1);
    }
    if (name)
        *name = fileName(info.dli_fname);
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

void *block(std::size_t size)
{
    void *p = std::calloc(1, size);
    if (!p) {
        std::fprintf(stderr, "no memory\n");
        std::exit(1);
    }
    return p;
}

} // namespace

int main(int, char **argv)
{
    const char *self = fileName(argv[0]);
    // root -> first; first+368 -> second; second+130 holds the value, and
    // first+8 holds an address that no process has mapped.
    auto *first = static_cast<unsigned char *>(block(0x400));
    auto *second = static_cast<unsigned char *>(block(0x200));
    const std::int32_t chained = -123456;
    const std::uintptr_t unmapped = 0x1000;
    std::memcpy(first + 0x368, &second, sizeof second);
    std::memcpy(first + 8, &unmapped, sizeof unmapped);
    std::memcpy(second + 0x130, &chained, sizeof chained);
    zrvt_chain_root = first;

    const auto exe = baseOf(&zrvt_data_value, nullptr);
    const char *library = nullptr;
    const auto lib = baseOf(zrvt_library_value(), &library);
    const auto data = reinterpret_cast<std::uintptr_t>(&zrvt_data_value);
    const auto root = reinterpret_cast<std::uintptr_t>(&zrvt_chain_root);
    const auto value = reinterpret_cast<std::uintptr_t>(zrvt_library_value());
    std::printf("data %jx \"%s\"+%jX data\n", std::uintmax_t(data), self, std::uintmax_t(data - exe));
    std::printf("chain %jx \"%s\"+%jX -> 368 -> 130 chain\n", std::uintmax_t(reinterpret_cast<std::uintptr_t>(second + 0x130)), self,
                std::uintmax_t(root - exe));
    std::printf("library %jx %s+%jX library\n", std::uintmax_t(value), library, std::uintmax_t(value - lib));
    std::printf("bare %jx 0x%jx bare\n", std::uintmax_t(data), std::uintmax_t(data));
    std::printf("broken 1000 \"%s\"+%jX -> 8 -> 0 -> 4 broken\n", self, std::uintmax_t(root - exe));
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    return zrvt_data_value == 100 && *zrvt_library_value() == 2.5f ? 0 : 1;
}
