// Signatures made from hand-assembled code: the shortest pattern that
// matches once, with what moves with the code as ??, found again by the
// matcher and the notation's rule of where a signature leads.
#include "testnames.h"

#include "addressline.h"
#include "signature.h"
#include "signaturemaker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A module of 0x4000 bytes: code at 0x1000-0x2000 (int3 between the
// functions), data at 0x3000-0x3100.
struct Module {
    unsigned bits;
    std::uint64_t base;
    Bytes code = Bytes(0x1000, 0xCC);
    Bytes data = Bytes(0x100, 0);

    void put(std::uint64_t at, std::initializer_list<std::uint8_t> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), code.begin() + static_cast<std::ptrdiff_t>(at - 0x1000));
    }
    void put32(std::uint64_t at, std::uint32_t value)
    {
        put(at, {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)});
    }
    // An instruction whose 4 bytes at 'field' within it lead, from its end
    // at 'end', to target: a RIP-relative displacement.
    void relative(std::uint64_t field, std::uint64_t end, std::uint64_t target) { put32(field, std::uint32_t(target - end)); }

    std::vector<zrv::ImagePart> parts() const { return {{0x1000, code, true}, {0x3000, data, false}}; }
};

// x86-64: two functions alike up to their last two bytes, one reading the
// value at 0x3010, the other that at 0x3020; a store of an immediate to
// 0x3030; and two copies of a long run of code, each reading 0x3050.
Module module64()
{
    Module m{64, 0x140000000};
    for (std::uint64_t f : {0x1000u, 0x1100u}) {
        m.put(f, {0x55, 0x48, 0x89, 0xE5});           // push rbp; mov rbp, rsp
        m.put(f + 4, {0x8B, 0x05});                   // mov eax, [rip+disp32]
        m.relative(f + 6, f + 10, f == 0x1000 ? 0x3010 : 0x3020);
        m.put(f + 10, {0x83, 0xC0, 0x01, 0xE8});      // add eax, 1; call rel32
        m.put32(f + 14, 0x1800 - std::uint32_t(f + 18));
        m.put(f + 18, {0x5D, 0xC3, 0x31, f == 0x1000 ? std::uint8_t(0xC0) : std::uint8_t(0xDB), 0xC3});
    }
    m.put(0x1200, {0xC7, 0x05}); // mov dword [rip+disp32], 0x2A
    m.relative(0x1202, 0x120A, 0x3030);
    m.put(0x1206, {0x2A, 0x00, 0x00, 0x00, 0xC3});
    for (std::uint64_t f : {0x1400u, 0x1600u}) {
        for (std::uint64_t at = f; at < f + 0x100; ++at)
            m.put(at, {0x90});
        m.put(f + 0x40, {0x8B, 0x05});
        m.relative(f + 0x42, f + 0x46, 0x3050);
    }
    return m;
}

// 32-bit: mov eax, [0x403010]; mov ecx, [ebp+8]; mov [ecx], eax; ret, and a
// push of the address 0x403020 followed by a call.
Module module32()
{
    Module m{32, 0x400000};
    m.put(0x1000, {0xA1});
    m.put32(0x1001, 0x403010);
    m.put(0x1005, {0x8B, 0x4D, 0x08, 0x89, 0x01, 0xC3});
    m.put(0x1100, {0x68});
    m.put32(0x1101, 0x403020);
    m.put(0x1105, {0xE8});
    m.put32(0x1106, 0x1800 - 0x110A);
    m.put(0x110A, {0x83, 0xC4, 0x04, 0xC3});
    return m;
}

struct MakeCase {
    const char *label;
    Module (*module)();
    std::uint64_t target;
    std::variant<std::string, zrv::SignatureFailure> expected; // the signature as written, or why none
    friend std::ostream &operator<<(std::ostream &os, const MakeCase &c) { return os << c.label; }
};

class MakeSignature : public testing::TestWithParam<MakeCase> {};

TEST_P(MakeSignature, MatchesOnceAndLeadsBackToTheTarget)
{
    const MakeCase &c = GetParam();
    const Module m = c.module();
    const auto parts = m.parts();
    const auto made = zrv::makeSignature({"game.exe", parts, 0x4000, m.bits, m.base, c.target});
    if (const auto *failure = std::get_if<zrv::SignatureFailure>(&c.expected)) {
        ASSERT_TRUE(std::holds_alternative<zrv::SignatureFailure>(made));
        EXPECT_EQ(std::get<zrv::SignatureFailure>(made), *failure);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<zrv::MadeSignature>(made))
        << "failure " << static_cast<int>(std::get<zrv::SignatureFailure>(made));
    const zrv::MadeSignature &signature = std::get<zrv::MadeSignature>(made);
    const std::string text = zrv::signatureText(signature.signature);
    EXPECT_EQ(text, std::get<std::string>(c.expected));

    // The line written is read back as the same signature, found once, and
    // leads to the target: at once, or through the address in the code.
    const auto line = zrv::parseAddressLine(text + (signature.throughPointer ? " -> 0 x" : " x"));
    ASSERT_TRUE(line);
    ASSERT_TRUE(std::holds_alternative<zrv::SignatureBase>(line->base));
    EXPECT_EQ(std::get<zrv::SignatureBase>(line->base), signature.signature);
    const auto resolved = zrv::resolveSignature(parts, 0x4000, std::get<zrv::SignatureBase>(line->base));
    ASSERT_TRUE(std::holds_alternative<zrv::SignatureFound>(resolved));
    const std::uint64_t place = std::get<zrv::SignatureFound>(resolved).offset;
    if (m.bits == 64) {
        EXPECT_FALSE(signature.throughPointer);
        EXPECT_EQ(place, c.target);
    } else {
        ASSERT_TRUE(signature.throughPointer);
        ASSERT_EQ(line->steps.size(), 1u);
        const std::size_t at = place - 0x1000;
        const std::uint32_t pointer = m.code[at] | m.code[at + 1] << 8 | m.code[at + 2] << 16 | std::uint32_t(m.code[at + 3]) << 24;
        EXPECT_EQ(pointer, m.base + c.target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Code, MakeSignature,
    testing::Values(
        // Alike with the other function up to xor eax, eax against xor ebx,
        // ebx: the displacement and the call's are ??.
        MakeCase{"RipRelativeUntilItDiffers", module64, 0x3010,
                 std::string("\"game.exe\"[8B 05 ?? ?? ?? ?? 83 C0 01 E8 ?? ?? ?? ?? 5D C3 31 C0]@2")},
        MakeCase{"TheOtherFunction", module64, 0x3020,
                 std::string("\"game.exe\"[8B 05 ?? ?? ?? ?? 83 C0 01 E8 ?? ?? ?? ?? 5D C3 31 DB]@2")},
        MakeCase{"ImmediateAfterTheDisplacement", module64, 0x3030, std::string("\"game.exe\"[C7 05 ?? ?? ?? ?? 2A 00]@2+4")},
        MakeCase{"AbsoluteAddress32", module32, 0x3010, std::string("\"game.exe\"[A1 ?? ?? ?? ?? 8B 4D 08]+1")},
        // The address is pushed, and the call after it is relative.
        MakeCase{"PushedAddress32", module32, 0x3020, std::string("\"game.exe\"[68 ?? ?? ?? ?? E8 ?? ?? ?? ?? 83 C4]+1")},
        MakeCase{"NoReference", module64, 0x3040, zrv::SignatureFailure::NoReference},
        MakeCase{"NoReference32", module32, 0x3030, zrv::SignatureFailure::NoReference},
        MakeCase{"AlwaysAmbiguous", module64, 0x3050, zrv::SignatureFailure::AlwaysAmbiguous}),
    zrvtest::labelOf<MakeCase>);

TEST(MakeSignature, RefusesWhatIsTooLongToWrite)
{
    const Module m = module64();
    const auto parts = m.parts();
    zrv::SignatureRequest request{"game.exe", parts, 0x4000, 64, m.base, 0x3010};
    request.maxText = 40;
    const auto made = zrv::makeSignature(request);
    ASSERT_TRUE(std::holds_alternative<zrv::SignatureFailure>(made));
    EXPECT_EQ(std::get<zrv::SignatureFailure>(made), zrv::SignatureFailure::TooLong);
}

} // namespace
