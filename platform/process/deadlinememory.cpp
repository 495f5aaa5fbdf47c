#include "deadlinememory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zrv {

namespace {

// What a read's thread and its caller share. Either may be the last to let
// go of it: the caller when the read answered in time, the thread when not.
struct PendingRead {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    ReadOutcome outcome = ReadOutcome::NoAnswer;
    std::array<std::byte, kMaxProcessRead> bytes{};
};

std::atomic<unsigned> g_running{0};

} // namespace

bool DeadlineMemory::readsLeftRunning()
{
    return g_running.load() != 0;
}

DeadlineMemory::DeadlineMemory(std::shared_ptr<ProcessMemory> memory, std::chrono::milliseconds limit)
    : m_memory(std::move(memory)), m_limit(limit)
{
}

unsigned DeadlineMemory::pointerSize() const
{
    return m_memory->pointerSize();
}

std::optional<LoadedModule> DeadlineMemory::module(std::string_view name) const
{
    return m_memory->module(name);
}

ReadOutcome DeadlineMemory::read(std::uint64_t address, std::span<std::byte> bytes)
{
    const std::size_t size = std::min(bytes.size(), kMaxProcessRead);
    auto pending = std::make_shared<PendingRead>();
    ++g_running;
    // Not joined: a thread blocked in the system cannot be ended, only left.
    // It holds the memory and its own result, and nothing of this object.
    std::thread([memory = m_memory, pending, address, size] {
        std::array<std::byte, kMaxProcessRead> got{};
        const ReadOutcome outcome = memory->read(address, std::span(got).first(size));
        const std::lock_guard lock(pending->mutex);
        pending->bytes = got;
        pending->outcome = outcome;
        pending->done = true;
        pending->answered.notify_one();
        --g_running;
    }).detach();
    std::unique_lock lock(pending->mutex);
    if (!pending->answered.wait_for(lock, m_limit, [&] { return pending->done; }))
        return ReadOutcome::NoAnswer;
    if (pending->outcome == ReadOutcome::Read)
        std::copy_n(pending->bytes.begin(), size, bytes.begin());
    return pending->outcome;
}

std::string DeadlineMemory::refusal() const
{
    return m_memory->refusal();
}

} // namespace zrv
