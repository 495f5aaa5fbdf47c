// A game's memory made up in the test: a few regions of bytes, modules, a
// page whose reads block until the test lets them go, and refusals, for the
// tests of the check engine and of the tool's outputs of it.
#pragma once

#include "processmemory.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrvtest {

// A read of the page at kHung, and a lookup of the module kHungModule, block
// until the test lets them go, as those of a page its program never answers
// for do.
constexpr std::uint64_t kHung = 0x70000;
inline constexpr std::string_view kHungModule = "hung.dll";

class FakeMemory : public zrv::ProcessMemory {
public:
    unsigned width = 8;
    bool refuse = false;
    std::map<std::string, zrv::LoadedModule, std::less<>> modules;
    std::map<std::uint64_t, std::vector<unsigned char>> regions; // by start
    std::map<std::string, std::vector<zrv::MappedPart>, std::less<>> images; // a module's parts, by its name
    std::vector<std::size_t> readSizes;                         // under mutex

    mutable std::mutex mutex;
    mutable std::condition_variable released;
    bool hungReleased = false; // under mutex

    ~FakeMemory() override { release(); }

    void release()
    {
        const std::lock_guard lock(mutex);
        hungReleased = true;
        released.notify_all();
    }

    void put(std::uint64_t address, std::uint64_t value, unsigned size)
    {
        auto region = std::prev(regions.upper_bound(address));
        for (unsigned i = 0; i < size; ++i)
            region->second.at(address - region->first + i) = static_cast<unsigned char>(value >> (8 * i));
    }

    unsigned pointerSize() const override { return width; }

    std::optional<zrv::LoadedModule> module(std::string_view name) const override
    {
        if (name == kHungModule) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return hungReleased; });
            return std::nullopt;
        }
        const auto found = modules.find(name);
        return found == modules.end() ? std::nullopt : std::optional(found->second);
    }

    std::vector<zrv::MappedPart> moduleParts(std::string_view name) const override
    {
        const auto found = images.find(name);
        return found == images.end() ? std::vector<zrv::MappedPart>() : found->second;
    }

    bool mapped(std::uint64_t address) const override
    {
        auto region = regions.upper_bound(address);
        return region != regions.begin() && address - std::prev(region)->first < std::prev(region)->second.size();
    }

    zrv::ReadOutcome read(std::uint64_t address, std::span<std::byte> bytes) override
    {
        return readBlock(address, bytes.first(std::min(bytes.size(), zrv::kMaxProcessRead)));
    }

    zrv::ReadOutcome readBlock(std::uint64_t address, std::span<std::byte> bytes) override
    {
        std::unique_lock lock(mutex);
        readSizes.push_back(bytes.size());
        if (address >> 12 == kHung >> 12) {
            released.wait(lock, [&] { return hungReleased; });
            return zrv::ReadOutcome::NotMapped;
        }
        if (refuse)
            return zrv::ReadOutcome::Refused;
        auto region = regions.upper_bound(address);
        if (region == regions.begin())
            return zrv::ReadOutcome::NotMapped;
        --region;
        const std::uint64_t at = address - region->first;
        if (at > region->second.size() || region->second.size() - at < bytes.size())
            return zrv::ReadOutcome::NotMapped;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(region->second[at + i]);
        return zrv::ReadOutcome::Read;
    }

    std::string refusal() const override { return "the fake's own rule refuses it"; }
};

// 0x10000: pointers; 0x20000: values, 0x100 bytes and then nothing.
inline std::shared_ptr<FakeMemory> world()
{
    auto shared = std::make_shared<FakeMemory>();
    FakeMemory &memory = *shared;
    memory.regions[0x10000].resize(0x100);
    memory.regions[0x20000].resize(0x100);
    memory.put(0x10010, 0x20000, 4);      // a 4-byte pointer ...
    memory.put(0x10014, 0xDEADBEEF, 4);   // ... and what an 8-byte read takes with it
    memory.put(0x10020, 0xFFFFFFF0, 4);   // a 4-byte pointer that wraps with its offset
    memory.put(0x10030, 0x20040, 8);      // an 8-byte pointer past its value
    memory.put(0x10040, 0x10040, 8);      // a pointer to itself
    memory.put(0x10050, kHung, 8);        // a pointer into the page that never answers
    memory.put(0x20010, 100, 4);
    memory.put(0x20020, 0x40200000, 4);   // 2.5f
    memory.put(0x20030, 0x7FC00000, 4);   // a NaN
    memory.modules["game.exe"] = {0x10000, 4u}; // a 32-bit image seen in a 64-bit process
    memory.modules["game"] = {0x10000, std::nullopt};
    memory.modules["high"] = {0x7F0000000000, std::nullopt}; // above 4 GiB, of a 64-bit process
    memory.regions[0x7F0000000000].resize(0x100);
    memory.put(0x7F0000000010, 0x20000, 4); // a 4-byte pointer held there
    return shared;
}

} // namespace zrvtest
