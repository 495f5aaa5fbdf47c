// The Linux process reader on a process whose mappings change while it is
// opened, as a game's do while it loads and unloads modules: a child of the
// test maps a file, moves it and takes its reading away when told.
#include "scratchdir.h"
#include "testnames.h"

#include "processmemory.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void failSystem(const char *what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

struct Command {
    char op; // 'm' maps the file's first page, 'u' unmaps at, 'p' takes reading at away
    std::uint64_t at;
};

// A forked child that does only what a command says, each answered with the
// address it mapped (1 for done, 0 for failed); it ends when its commands do.
class MappingChild {
public:
    explicit MappingChild(const std::string &file)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int commands[2];
        int answers[2];
        if (fd < 0 || ::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0)
            failSystem("open or pipe2");
        m_pid = ::fork();
        if (m_pid < 0)
            failSystem("fork");
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(commands[1]);
            ::close(answers[0]);
            serve(fd, commands[0], answers[1]);
        }
        ::close(fd);
        ::close(commands[0]);
        ::close(answers[1]);
        m_commands = commands[1];
        m_answers = answers[0];
    }
    ~MappingChild()
    {
        ::close(m_commands);
        ::close(m_answers);
        ::waitpid(m_pid, nullptr, 0);
    }
    MappingChild(const MappingChild &) = delete;
    MappingChild &operator=(const MappingChild &) = delete;

    std::uint32_t pid() const { return std::uint32_t(m_pid); }
    std::uint64_t map() { return ask({'m', 0}); }
    void unmap(std::uint64_t at) { ask({'u', at}); }
    void protectNone(std::uint64_t at) { ask({'p', at}); }

private:
    [[noreturn]] static void serve(int fd, int commands, int answers)
    {
        const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
        Command command{};
        while (::read(commands, &command, sizeof command) == ssize_t(sizeof command)) {
            std::uint64_t answer = 1;
            void *at = reinterpret_cast<void *>(std::uintptr_t(command.at));
            if (command.op == 'm') {
                void *mapped = ::mmap(nullptr, page, PROT_READ, MAP_PRIVATE, fd, 0);
                answer = mapped == MAP_FAILED ? 0 : std::uint64_t(reinterpret_cast<std::uintptr_t>(mapped));
            } else if ((command.op == 'u' && ::munmap(at, page) != 0) || (command.op == 'p' && ::mprotect(at, page, PROT_NONE) != 0)) {
                answer = 0;
            }
            if (::write(answers, &answer, sizeof answer) != ssize_t(sizeof answer))
                break;
        }
        ::_exit(0);
    }

    std::uint64_t ask(Command command)
    {
        std::uint64_t answer = 0;
        if (::write(m_commands, &command, sizeof command) != ssize_t(sizeof command)
            || ::read(m_answers, &answer, sizeof answer) != ssize_t(sizeof answer))
            failSystem("the mapping child's pipe");
        if (answer == 0)
            throw std::runtime_error(std::string("the mapping child failed command ") + command.op);
        return answer;
    }

    pid_t m_pid = -1;
    int m_commands = -1;
    int m_answers = -1;
};

zrv::ProcessOpening opened(const MappingChild &child)
{
    zrv::ProcessOpening opening = zrv::openProcessMemory(child.pid());
    if (!opening.memory)
        throw std::runtime_error("the child could not be opened: " + opening.error.message);
    return opening;
}

struct MovedCase {
    const char *label;
    bool loadedAtOpen;  // else it is loaded after the opening only
    bool readOldBase;   // a read at the old base, which finds nothing, before the lookup
    std::chrono::milliseconds wait; // between the change and the lookup
};

void PrintTo(const MovedCase &c, std::ostream *out)
{
    *out << c.label;
}

class ChangedMappings : public testing::TestWithParam<MovedCase> {};

TEST_P(ChangedMappings, TheSameOpenedProcessFindsTheModuleWhereItIsNow)
{
    const MovedCase &c = GetParam();
    const zrvtest::ScratchDir dir;
    zrvtest::writeAll(dir.file("libzrvlate.so"), std::string(8192, 'x'));
    MappingChild child(dir.file("libzrvlate.so"));
    const std::uint64_t before = c.loadedAtOpen ? child.map() : 0;
    const auto opening = opened(child);
    zrv::ProcessMemory &memory = *opening.memory;
    if (c.loadedAtOpen)
        ASSERT_EQ(memory.module("libzrvlate.so").value().base, before);
    else
        ASSERT_FALSE(memory.module("libzrvlate.so"));

    const std::uint64_t now = child.map();
    if (c.loadedAtOpen)
        child.unmap(before);
    if (c.readOldBase) {
        std::array<std::byte, 4> value{};
        ASSERT_EQ(memory.read(before, value), zrv::ReadOutcome::NotMapped);
    }
    std::this_thread::sleep_for(c.wait);
    const auto found = memory.module("libzrvlate.so");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->base, now);
    const auto parts = memory.moduleParts("libzrvlate.so");
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().address, now);
}

// Sooner than the age at which every snapshot is read again, except the one
// that waits for it.
INSTANTIATE_TEST_SUITE_P(
    Linux, ChangedMappings,
    testing::Values(MovedCase{"LoadedAfterTheOpening", false, false, std::chrono::milliseconds(1200)},
                    MovedCase{"MovedAndItsOldBaseRead", true, true, std::chrono::milliseconds(1200)},
                    MovedCase{"MovedAndLeftAlone", true, false, std::chrono::milliseconds(3300)}),
    zrvtest::labelOf<MovedCase>);

// Threads that share one opened process, as a check's workers do, each
// looking up and reading while others have the mappings read again: each
// works on the snapshot it took, and all come to the module's new base.
TEST(ProcessMaps, ThreadsLookingUpWhileTheMappingsAreReadAgainSeeOneBaseOrTheOther)
{
    const zrvtest::ScratchDir dir;
    zrvtest::writeAll(dir.file("libzrvlate.so"), std::string(4096, 'x'));
    MappingChild child(dir.file("libzrvlate.so"));
    const std::uint64_t before = child.map();
    const auto opening = opened(child);
    zrv::ProcessMemory &memory = *opening.memory;
    const std::uint64_t now = child.map();
    child.unmap(before);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::thread> threads;
    std::atomic<int> arrived{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                const auto found = memory.module("libzrvlate.so");
                const auto parts = memory.moduleParts("libzrvlate.so");
                std::array<std::byte, 4> value{};
                const zrv::ReadOutcome outcome = memory.read(before, value);
                if (!found || (found->base != before && found->base != now) || parts.empty()
                    || outcome != zrv::ReadOutcome::NotMapped) {
                    ADD_FAILURE() << "a lookup found neither base, or the old base was read";
                    return;
                }
                if (found->base == now) {
                    ++arrived;
                    return;
                }
                if (std::chrono::steady_clock::now() > deadline)
                    return;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(arrived, 4);
}

// A Windows image under wine, found by its name without case because its
// header says what it is: once it was read, the lookup reads nothing, so it
// is found as it was after its header can no longer be read.
TEST(ProcessMaps, ALookupInAKnownSnapshotReadsNothingInTheProcess)
{
    const zrvtest::ScratchDir dir;
    std::string image(4096, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = 0x40;
    std::memcpy(&image[0x40], "PE\0\0\x64\x86", 6);
    zrvtest::writeAll(dir.file("Game.dll"), image);
    MappingChild child(dir.file("Game.dll"));
    const std::uint64_t base = child.map();
    const auto opening = opened(child);
    const auto found = opening.memory->module("GAME.DLL");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->base, base);
    EXPECT_EQ(found->pointerSize, 8u);

    child.protectNone(base);
    const auto again = opening.memory->module("GAME.DLL");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->base, base);
    EXPECT_EQ(again->pointerSize, 8u);
    // Opened now, the process's header is not read: the file is then a
    // module of that exact name only.
    const auto later = opened(child);
    EXPECT_FALSE(later.memory->module("GAME.DLL"));
    const auto exact = later.memory->module("Game.dll");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->base, base);
    EXPECT_EQ(exact->pointerSize, std::nullopt);
}

} // namespace
