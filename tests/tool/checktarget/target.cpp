// A program whose memory zrvtool check reads in the tests: known values in
// its own data, at the end of a pointer chain on the heap and in a shared
// library it links (a DLL on Windows). It writes, for each, the address where
// the value is and the line of the notebook that leads there, then waits for
// its standard input to close. The same source builds for Linux, 64 and 32
// bits, and for Windows, where wine runs it too; built with ZRVT_UPDATE it is
// the same program after an update, with more code and data before its
// values, so that their offsets are not those of the first build.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cctype>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
float *zrvt_library_value();
#ifdef ZRVT_UPDATE
__attribute__((used)) std::int32_t zrvt_update_data[0x3000] = {1, 1, 1, 1};
#endif
std::int32_t zrvt_data_value = 100;
// Bytes for patterns: one run that is in the image once, whose first four
// bytes lead a displacement far past any mapping, and one that is in it twice.
__attribute__((used)) const unsigned char zrvt_once[8] = {0x00, 0x00, 0x00, 0x70, 'Z', 'R', 'V', '1'};
__attribute__((used)) const unsigned char zrvt_twice[2][8] = {{'Z', 'R', 'V', '2', 0x5A, 0xA5, 0x3C, 0xC3},
                                                              {'Z', 'R', 'V', '2', 0x5A, 0xA5, 0x3C, 0xC3}};
void *zrvt_chain_root[2] = {};
std::uint32_t zrvt_narrow_root[2] = {};
}

namespace {

#ifdef ZRVT_UPDATE
// The update's new code, before the code that reads the value.
__attribute__((noinline)) int updateWork(int n)
{
    volatile int sum = 0;
    for (int i = 0; i < n; ++i)
        sum = sum + i * zrvt_update_data[i & 0xFFF];
    return sum;
}
#endif

// Code that refers to the value, as a game's code refers to what it keeps:
// the address in the instruction (RIP-relative on x86-64).
__attribute__((noinline)) std::int32_t valueNow()
{
    return *static_cast<volatile std::int32_t *>(&zrvt_data_value);
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

std::string fileName(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Module {
    std::uintptr_t base;
    std::string name; // its file's
};

// The object holding symbol, as the dynamic linker (the Windows loader) has it.
Module moduleOf(const void *symbol)
{
#ifdef _WIN32
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(symbol), &module))
        fail("GetModuleHandleExA");
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length == sizeof path)
        fail("GetModuleFileNameA");
    return {reinterpret_cast<std::uintptr_t>(module), fileName(std::string(path, length))};
#else
    Dl_info info{};
    if (dladdr(symbol, &info) == 0)
        fail("dladdr");
    return {reinterpret_cast<std::uintptr_t>(info.dli_fbase), fileName(info.dli_fname)};
#endif
}

void *block(std::size_t size)
{
    void *p = std::calloc(1, size);
    if (!p)
        fail("calloc");
    return p;
}

// Stores a pointer's value at at. With 4-byte pointers a word that is not 0
// follows it, so that a read of 8 bytes there leads elsewhere.
void store(void *at, std::uintptr_t value)
{
    std::memcpy(at, &value, sizeof value);
    if (sizeof value == 4) {
        const std::uint32_t wider = 0x5A5A5A5A;
        std::memcpy(static_cast<unsigned char *>(at) + 4, &wider, 4);
    }
}

#ifndef _WIN32
// The pattern at the end of the image --image maps: mov eax, [rip+disp] ;
// add eax, 1 ; mov [rcx+10], eax.
const unsigned char kImagePattern[] = {0x8B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x83, 0xC0, 0x01, 0x89, 0x41, 0x10};
constexpr std::size_t kImageSize = std::size_t(64) << 20;

// A module of 64 MiB for the benchmark of a scan: a new file at path of
// pseudo-random bytes with the pattern once, at its end, mapped from its
// start as a loader maps a library.
void mapImage(const char *path)
{
    const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("open of the image");
    std::string bytes(kImageSize, '\0');
    std::uint64_t state = 20270101;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(&bytes[i], &state, 8);
    }
    std::memcpy(&bytes[bytes.size() - sizeof kImagePattern], kImagePattern, sizeof kImagePattern);
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            fail("write of the image");
        at += std::size_t(wrote);
    }
    if (mmap(nullptr, kImageSize, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED)
        fail("mmap of the image");
    if (::close(fd) != 0)
        fail("close of the image");
    std::printf("image - \"%s\"[8B 05 ?? ?? ?? ?? 83 C0 01 89 41 10] image\n", fileName(path).c_str());
}
#endif

} // namespace

int main(int argc, char **argv)
{
#ifndef _WIN32
    // Under Yama's ptrace_scope 1 only a process's ancestors may read it, and
    // the zrvtool of the tests is this one's sibling: the target lets any
    // process of its own user read it. Other users stay refused. A kernel
    // without Yama answers EINVAL, and needs nothing.
    if (prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0) != 0 && errno != EINVAL) {
        std::perror("zrvtarget: prctl(PR_SET_PTRACER)");
        return 1;
    }
#endif
    // root -> first; first+368 -> second; second+130 holds the value, and
    // first+8 holds an address that no process has mapped; first+0 holds
    // first itself, so that "-> 0" makes a chain a step longer.
    auto *first = static_cast<unsigned char *>(block(0x400));
    auto *second = static_cast<unsigned char *>(block(0x200));
    const std::int32_t chained = -123456;
    const std::uintptr_t unmapped = 0x1000;
    store(first + 0x368, reinterpret_cast<std::uintptr_t>(second));
    store(first + 8, unmapped);
    store(first, reinterpret_cast<std::uintptr_t>(first));
    std::memcpy(second + 0x130, &chained, sizeof chained);
    store(zrvt_chain_root, reinterpret_cast<std::uintptr_t>(first));

    const Module self = moduleOf(&zrvt_data_value);
    Module library = moduleOf(zrvt_library_value());
#ifdef _WIN32
    // Windows compares module names without case, and so must the check.
    for (char &c : library.name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
#endif
    const auto exe = self.base;
    const auto lib = library.base;
    const auto data = reinterpret_cast<std::uintptr_t>(&zrvt_data_value);
    const auto root = reinterpret_cast<std::uintptr_t>(zrvt_chain_root);
    const auto value = reinterpret_cast<std::uintptr_t>(zrvt_library_value());
    std::printf("data %jx \"%s\"+%jX data\n", std::uintmax_t(data), self.name.c_str(), std::uintmax_t(data - exe));
    std::printf("chain %jx \"%s\"+%jX -> 368 -> 130 chain\n", std::uintmax_t(reinterpret_cast<std::uintptr_t>(second + 0x130)),
                self.name.c_str(), std::uintmax_t(root - exe));
    std::printf("library %jx %s+%jX library\n", std::uintmax_t(value), library.name.c_str(), std::uintmax_t(value - lib));
    std::printf("bare %jx 0x%jx bare\n", std::uintmax_t(data), std::uintmax_t(data));
    std::printf("broken 1000 \"%s\"+%jX -> 8 -> 0 -> 4 broken\n", self.name.c_str(), std::uintmax_t(root - exe));
#ifndef _WIN32
    const long page = sysconf(_SC_PAGESIZE);
    // A page whose reads never end: registered with userfaultfd for the
    // faults of pages not there, which nobody serves.
    void *hung = mmap(nullptr, std::size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (hung == MAP_FAILED)
        fail("mmap");
    const int uffd = int(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
    uffdio_api api{UFFD_API, 0, 0};
    uffdio_register range{};
    range.range.start = reinterpret_cast<std::uintptr_t>(hung);
    range.range.len = std::uint64_t(page);
    range.mode = UFFDIO_REGISTER_MODE_MISSING;
    if (uffd < 0 || ioctl(uffd, UFFDIO_API, &api) != 0 || ioctl(uffd, UFFDIO_REGISTER, &range) != 0) {
        std::printf("unanswered-refused - userfaultfd(2) is refused here: %s\n", std::strerror(errno));
    } else {
        const auto at = std::uintmax_t(reinterpret_cast<std::uintptr_t>(hung) + 0x10);
        std::printf("unanswered %jx 0x%jx unanswered\n", at, at);
    }
    // A 64-bit program that keeps 4-byte pointers, to memory below 4 GiB,
    // in its own data, which is above it.
    if (sizeof(void *) == 8) {
        void *low = mmap(reinterpret_cast<void *>(std::uintptr_t(0x10000000)), std::size_t(page), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (low == MAP_FAILED || reinterpret_cast<std::uintptr_t>(low) > 0xFFFFFFFFu)
            fail("mmap below 4 GiB");
        const std::int32_t hundred = 100;
        std::memcpy(static_cast<unsigned char *>(low) + 0x20, &hundred, sizeof hundred);
        zrvt_narrow_root[0] = std::uint32_t(reinterpret_cast<std::uintptr_t>(low));
        zrvt_narrow_root[1] = 0x5A5A5A5A;
        const auto narrow = reinterpret_cast<std::uintptr_t>(zrvt_narrow_root);
        std::printf("narrow %jx \"%s\"+%jX -> 20 narrow\n", std::uintmax_t(reinterpret_cast<std::uintptr_t>(low) + 0x20),
                    self.name.c_str(), std::uintmax_t(narrow - exe));
    }
    if (argc == 3 && std::strcmp(argv[1], "--image") == 0)
        mapImage(argv[2]);
#else
    (void)argc;
    (void)argv;
#endif
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
#ifdef ZRVT_UPDATE
    updateWork(3);
#endif
    return valueNow() == 100 && *zrvt_library_value() == 2.5f ? 0 : 1;
}
