// Executable images read from their files: the parts a loader maps at their
// offsets in the module, and hostile headers refused without a read past the
// bytes given.
#include "testnames.h"

#include "executableimage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zrv::ExecutableImage;
using zrv::ImageRefusal;

void put(Bytes &bytes, std::size_t at, unsigned width, std::uint64_t value)
{
    for (unsigned i = 0; i < width; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A PE32+ of 0x600 bytes: headers, .text of 0x100 bytes at 0x1000 and .data
// of 0x1800 bytes at 0x2000, of which 0x200 in the file.
Bytes smallPe()
{
    Bytes pe(0x600, 0);
    put(pe, 0, 2, 0x5A4D);
    put(pe, 0x3C, 4, 0x40);
    put(pe, 0x40, 4, 0x4550);
    put(pe, 0x44, 2, 0x8664);        // machine
    put(pe, 0x46, 2, 2);             // sections
    put(pe, 0x54, 2, 0xF0);          // SizeOfOptionalHeader
    put(pe, 0x58, 2, 0x20B);         // PE32+
    put(pe, 0x70, 8, 0x140000000);   // ImageBase
    put(pe, 0x90, 4, 0x4000);        // SizeOfImage
    put(pe, 0x94, 4, 0x200);         // SizeOfHeaders
    const std::size_t text = 0x148, data = text + 40;
    put(pe, text + 8, 4, 0x100);
    put(pe, text + 12, 4, 0x1000);
    put(pe, text + 16, 4, 0x200);
    put(pe, text + 20, 4, 0x200);
    put(pe, text + 36, 4, 0x60000020);
    put(pe, data + 8, 4, 0x1800);
    put(pe, data + 12, 4, 0x2000);
    put(pe, data + 16, 4, 0x200);
    put(pe, data + 20, 4, 0x400);
    put(pe, data + 36, 4, 0xC0000040);
    pe[0x200] = 0xC3;
    pe[0x400] = 0x2A;
    return pe;
}

// An ELF64 of 0x200 bytes loaded at 0x400000: the file as code, then 0x2000
// bytes of data a page on, the first 0x100 of them from the file.
Bytes smallElf()
{
    Bytes elf(0x200, 0);
    put(elf, 0, 4, 0x464C457F);
    elf[4] = 2; // 64-bit
    elf[5] = 1; // little-endian
    put(elf, 18, 2, 62);
    put(elf, 32, 8, 64);  // e_phoff
    put(elf, 54, 2, 56);  // e_phentsize
    put(elf, 56, 2, 2);   // e_phnum
    const std::size_t text = 64, data = 64 + 56;
    put(elf, text, 4, 1);
    put(elf, text + 4, 4, 5);
    put(elf, text + 8, 8, 0);
    put(elf, text + 16, 8, 0x400000);
    put(elf, text + 32, 8, 0x200);
    put(elf, text + 40, 8, 0x200);
    put(elf, data, 4, 1);
    put(elf, data + 4, 4, 6);
    put(elf, data + 8, 8, 0x100);
    put(elf, data + 16, 8, 0x401000);
    put(elf, data + 32, 8, 0x100);
    put(elf, data + 40, 8, 0x2000);
    return elf;
}

struct Segment {
    std::uint64_t offset, size, fileBytes;
    bool code;
    friend bool operator==(const Segment &, const Segment &) = default;
    friend std::ostream &operator<<(std::ostream &os, const Segment &s)
    {
        return os << std::hex << "{+" << s.offset << " " << s.size << " file " << s.fileBytes << (s.code ? " code}" : "}");
    }
};

std::vector<Segment> segmentsOf(const ExecutableImage &image)
{
    std::vector<Segment> out;
    for (const auto &s : image.segments)
        out.push_back({s.offset, s.size, s.bytes.size(), s.code});
    return out;
}

TEST(ExecutableImage, PlacesPeSectionsAtTheirRvas)
{
    const Bytes file = smallPe();
    const auto read = zrv::readExecutableImage(file);
    ASSERT_TRUE(std::holds_alternative<ExecutableImage>(read)) << std::get<ImageRefusal>(read).reason;
    const auto &image = std::get<ExecutableImage>(read);
    EXPECT_EQ(image.format, zrv::ImageFormat::Pe);
    EXPECT_EQ(image.bits, 64u);
    EXPECT_EQ(image.machine, zrv::ImageMachine::X86_64);
    EXPECT_EQ(image.preferredBase, 0x140000000u);
    EXPECT_EQ(image.size, 0x4000u);
    EXPECT_EQ(segmentsOf(image), (std::vector<Segment>{{0, 0x200, 0x200, false}, {0x1000, 0x100, 0x100, true},
                                                       {0x2000, 0x1800, 0x200, false}}));
    EXPECT_EQ(image.segments[1].bytes[0], 0xC3);
    EXPECT_EQ(image.segments[2].bytes[0], 0x2A);
    EXPECT_TRUE(image.holdsData(0x21FF));
    EXPECT_FALSE(image.holdsData(0x2200)); // zeros past the file's bytes
    EXPECT_TRUE(image.holds(0x37FF));
    EXPECT_FALSE(image.holds(0x3800));
    EXPECT_FALSE(image.holds(0x1100)); // between two sections
}

TEST(ExecutableImage, PlacesElfSegmentsFromTheFirstPage)
{
    const Bytes file = smallElf();
    const auto read = zrv::readExecutableImage(file);
    ASSERT_TRUE(std::holds_alternative<ExecutableImage>(read)) << std::get<ImageRefusal>(read).reason;
    const auto &image = std::get<ExecutableImage>(read);
    EXPECT_EQ(image.format, zrv::ImageFormat::Elf);
    EXPECT_EQ(image.bits, 64u);
    EXPECT_EQ(image.preferredBase, 0x400000u);
    EXPECT_EQ(image.size, 0x3000u);
    EXPECT_EQ(segmentsOf(image), (std::vector<Segment>{{0, 0x200, 0x200, true}, {0x1000, 0x2000, 0x100, false}}));
    EXPECT_TRUE(image.holdsData(0x10FF));
    EXPECT_FALSE(image.holdsData(0x1100));
    EXPECT_TRUE(image.holds(0x2FFF));
    EXPECT_FALSE(image.holds(0x3000));
}

struct Patch {
    std::size_t at;
    unsigned width;
    std::uint64_t value;
};

struct HostileCase {
    const char *label;
    Bytes (*make)();
    std::vector<Patch> patches;
    std::size_t cutTo; // 0: the whole file
    std::string reason;
    friend std::ostream &operator<<(std::ostream &os, const HostileCase &c) { return os << c.label; }
};

class HostileImage : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileImage, IsRefusedWithAReason)
{
    const HostileCase &c = GetParam();
    Bytes file = c.make();
    for (const Patch &p : c.patches)
        put(file, p.at, p.width, p.value);
    if (c.cutTo != 0)
        file.resize(c.cutTo);
    // Exactly as long as given, so that a read past the end is one past the
    // allocation, which the sanitizer build reports.
    file.shrink_to_fit();
    const auto read = zrv::readExecutableImage(file);
    ASSERT_TRUE(std::holds_alternative<ImageRefusal>(read));
    EXPECT_EQ(std::get<ImageRefusal>(read).reason, c.reason);
}

constexpr std::size_t kSection2 = 0x148 + 40;
constexpr std::size_t kSegment2 = 64 + 56;

INSTANTIATE_TEST_SUITE_P(
    Files, HostileImage,
    testing::Values(
        HostileCase{"Empty", smallPe, {}, 1, "not an executable (no MZ or ELF header)"},
        HostileCase{"MzCutShort", smallPe, {}, 0x30, "not an executable (no MZ or ELF header)"},
        HostileCase{"PeHeaderPastTheEnd", smallPe, {{0x3C, 4, 0xFFFFFFFE}}, 0, "not an executable (no PE header after the MZ header)"},
        HostileCase{"CoffHeaderCutShort", smallPe, {}, 0x50, "the PE header is cut short"},
        HostileCase{"OptionalHeaderCutShort", smallPe, {}, 0x80, "the PE optional header is cut short"},
        HostileCase{"OptionalHeaderTooSmall", smallPe, {{0x54, 2, 0x10}}, 0, "the PE optional header is cut short"},
        HostileCase{"UnknownOptionalHeader", smallPe, {{0x58, 2, 0x30B}}, 0, "the PE optional header is cut short or of no known kind"},
        HostileCase{"SectionTablePastTheEnd", smallPe, {}, 0x170, "the section table lies past the end of the file"},
        HostileCase{"TooManySections", smallPe, {{0x46, 2, 0xFFFF}}, 0, "the image has 65535 sections (1 to 96 can be loaded)"},
        HostileCase{"FourGiBImage", smallPe, {{0x90, 4, 0xFFFFFFFF}}, 0, "the image claims 4294967295 bytes, more than 1 GiB or none"},
        HostileCase{"JustOverOneGiB", smallPe, {{0x90, 4, 0x40000001}}, 0, "the image claims 1073741825 bytes, more than 1 GiB or none"},
        HostileCase{"SectionDataPastTheFile", smallPe, {{kSection2 + 20, 4, 0xFFFFFF00}}, 0, "section 2 lies past the end of the file"},
        HostileCase{"SectionRawSizePastTheFile", smallPe, {{kSection2 + 16, 4, 0xFFFFFFFF}}, 0, "section 2 lies past the end of the file"},
        HostileCase{"SectionPastTheImage", smallPe, {{kSection2 + 12, 4, 0xFFFFF000}}, 0, "section 2 lies past the end of the image"},
        HostileCase{"SectionsOverlap", smallPe, {{kSection2 + 12, 4, 0x1080}}, 0, "sections overlap in memory"},
        HostileCase{"ElfHeaderCutShort", smallElf, {}, 40, "the ELF header is cut short"},
        HostileCase{"ElfOfNoClass", smallElf, {{4, 1, 3}}, 0, "the ELF header is cut short or of no known class"},
        HostileCase{"BigEndianElf", smallElf, {{5, 1, 2}}, 0, "the ELF file is not little-endian"},
        HostileCase{"ProgramHeadersPastTheEnd", smallElf, {{32, 8, 0xFFFFFFFFFFFFFFF0}}, 0,
                    "the ELF program headers lie past the end of the file"},
        HostileCase{"ProgramHeaderCountPastTheEnd", smallElf, {{56, 2, 0xFFF0}}, 0, "the ELF program headers lie past the end of the file"},
        HostileCase{"ProgramHeadersTooSmall", smallElf, {{54, 2, 8}}, 0, "the ELF program headers are too small"},
        HostileCase{"NoSegmentToLoad", smallElf, {{64, 4, 6}, {kSegment2, 4, 6}}, 0, "the ELF file has no segment to load"},
        HostileCase{"MoreFileThanMemory", smallElf, {{kSegment2 + 32, 8, 0x3000}}, 0,
                    "segment 2 holds more of the file than of memory"},
        HostileCase{"SegmentOffsetThatWraps", smallElf, {{kSegment2 + 8, 8, 0xFFFFFFFFFFFFFF80}}, 0,
                    "segment 2 lies past the end of the file"},
        HostileCase{"SegmentBeforeTheFirst", smallElf, {{kSegment2 + 16, 8, 0x3FF000}}, 0,
                    "segment 2 lies before the first or more than 1 GiB after it"},
        HostileCase{"MemorySizeThatWraps", smallElf, {{kSegment2 + 40, 8, 0xFFFFFFFFFFFFF000}}, 0,
                    "segment 2 lies before the first or more than 1 GiB after it"},
        HostileCase{"SegmentsOverOneGiBApart", smallElf, {{kSegment2 + 16, 8, 0x40400000}}, 0,
                    "segment 2 lies before the first or more than 1 GiB after it"},
        HostileCase{"SegmentsOverlap", smallElf, {{kSegment2 + 16, 8, 0x400100}}, 0, "segments overlap in memory"}),
    zrvtest::labelOf<HostileCase>);

std::optional<Bytes> fileBytes(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t le(const Bytes &b, std::size_t at, unsigned width)
{
    std::uint64_t v = 0;
    for (unsigned i = width; i-- > 0;)
        v = (v << 8) | b[at + i];
    return v;
}

// The entry point, read from the file apart from the reader, lies in code the
// image maps from the file.
void expectEntryInCode(const ExecutableImage &image, std::uint64_t entry)
{
    bool inCode = false;
    for (const auto &s : image.segments)
        inCode = inCode || (s.code && entry >= s.offset && entry - s.offset < s.bytes.size());
    EXPECT_TRUE(inCode) << std::hex << "entry +" << entry;
    EXPECT_TRUE(image.holdsData(entry));
}

struct RealCase {
    const char *label;
    std::string path;
    zrv::ImageFormat format;
    unsigned bits;
    friend std::ostream &operator<<(std::ostream &os, const RealCase &c) { return os << c.label; }
};

class RealImage : public testing::TestWithParam<RealCase> {};

TEST_P(RealImage, MapsItsEntryPointAsCode)
{
    const RealCase &c = GetParam();
    const auto file = fileBytes(c.path);
    if (!file)
        GTEST_SKIP() << c.path << " is not built here";
    const auto read = zrv::readExecutableImage(*file);
    ASSERT_TRUE(std::holds_alternative<ExecutableImage>(read)) << std::get<ImageRefusal>(read).reason;
    const auto &image = std::get<ExecutableImage>(read);
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.bits, c.bits);
    EXPECT_EQ(image.machine, c.bits == 64 ? zrv::ImageMachine::X86_64 : zrv::ImageMachine::X86);
    if (c.format == zrv::ImageFormat::Pe) {
        const std::size_t opt = le(*file, 0x3C, 4) + 24;
        expectEntryInCode(image, le(*file, opt + 16, 4));
    } else {
        const std::uint64_t entry = c.bits == 64 ? le(*file, 24, 8) : le(*file, 24, 4);
        expectEntryInCode(image, entry - image.preferredBase);
    }
}

const RealCase kRealFiles[] = {
#if defined(_WIN32)
    {"WindowsTarget", ZRV_CHECK_TARGET, zrv::ImageFormat::Pe, 64},
#else
    {"LinuxTarget", ZRV_CHECK_TARGET, zrv::ImageFormat::Elf, 64},
    {"LinuxTarget32", ZRV_CHECK_TARGET_32, zrv::ImageFormat::Elf, 32},
    {"WindowsTargetOfTheWindowsBuild", ZRV_WINDOWS_CHECK_TARGET, zrv::ImageFormat::Pe, 64},
#endif
};

INSTANTIATE_TEST_SUITE_P(CheckTargets, RealImage, testing::ValuesIn(kRealFiles), zrvtest::labelOf<RealCase>);

} // namespace
