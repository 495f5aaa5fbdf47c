#include "executableimage.h"

#include <algorithm>
#include <optional>

// PE has no Debian library to read it with, and ELF's (libelf) has no build
// for Windows, where the image is read too; the few fields a loader places
// parts by are read here, each through a bounded read.

namespace zrv {

namespace {

constexpr std::uint64_t kPage = 0x1000;

// Little-endian reads that say when the field lies past the end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> file) : m_file(file) {}

    std::optional<std::uint64_t> le(std::uint64_t at, unsigned width) const
    {
        if (at > m_file.size() || m_file.size() - at < width)
            return std::nullopt;
        std::uint64_t value = 0;
        for (unsigned i = width; i-- > 0;)
            value = (value << 8) | m_file[at + i];
        return value;
    }
    bool holds(std::uint64_t at, std::uint64_t length) const { return at <= m_file.size() && m_file.size() - at >= length; }
    std::span<const std::uint8_t> bytes(std::uint64_t at, std::uint64_t length) const
    {
        return m_file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    }
    std::uint64_t size() const { return m_file.size(); }

private:
    std::span<const std::uint8_t> m_file;
};

ImageRefusal refuse(std::string reason)
{
    return ImageRefusal{std::move(reason)};
}

std::string numbered(const char *what, std::size_t index, const char *fault)
{
    return std::string(what) + ' ' + std::to_string(index) + ' ' + fault;
}

// Sorted, apart, and no larger than a module can be.
std::optional<ImageRefusal> placeSegments(std::vector<ImageSegment> &segments, const char *what)
{
    std::stable_sort(segments.begin(), segments.end(),
                     [](const ImageSegment &a, const ImageSegment &b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < segments.size(); ++i)
        if (segments[i].offset < segments[i - 1].offset + segments[i - 1].size)
            return refuse(std::string(what) + "s overlap in memory");
    return std::nullopt;
}

std::variant<ExecutableImage, ImageRefusal> readPe(const Reader &file)
{
    const std::uint64_t pe = *file.le(0x3C, 4);
    if (file.le(pe, 4) != 0x00004550u)
        return refuse("not an executable (no PE header after the MZ header)");
    const std::uint64_t coff = pe + 4;
    const auto machine = file.le(coff, 2);
    const auto sectionCount = file.le(coff + 2, 2);
    const auto optionalSize = file.le(coff + 16, 2);
    if (!machine || !sectionCount || !optionalSize)
        return refuse("the PE header is cut short");
    const std::uint64_t opt = coff + 20;
    const auto magic = file.le(opt, 2);
    if (!magic || (*magic != 0x10B && *magic != 0x20B))
        return refuse("the PE optional header is cut short or of no known kind");
    const bool wide = *magic == 0x20B;
    // The fields read below end at SizeOfHeaders, 64 bytes in.
    if (*optionalSize < 64 || !file.holds(opt, *optionalSize))
        return refuse("the PE optional header is cut short");
    const std::uint64_t imageBase = wide ? *file.le(opt + 24, 8) : *file.le(opt + 28, 4);
    const std::uint64_t imageSize = *file.le(opt + 56, 4);
    const std::uint64_t headersSize = *file.le(opt + 60, 4);
    if (imageSize == 0 || imageSize > kMaxImageSize)
        return refuse("the image claims " + std::to_string(imageSize) + " bytes, more than 1 GiB or none");
    if (*sectionCount == 0 || *sectionCount > 96)
        return refuse("the image has " + std::to_string(*sectionCount) + " sections (1 to 96 can be loaded)");
    const std::uint64_t table = opt + *optionalSize;
    if (!file.holds(table, *sectionCount * 40))
        return refuse("the section table lies past the end of the file");

    ExecutableImage image{ImageFormat::Pe,
                          wide ? 64u : 32u,
                          *machine == 0x14C ? ImageMachine::X86 : *machine == 0x8664 ? ImageMachine::X86_64 : ImageMachine::Other,
                          imageBase,
                          imageSize,
                          {}};
    // The headers are mapped at the start, as the loader maps them.
    const std::uint64_t headers = std::min({headersSize, file.size(), imageSize});
    if (headers > 0)
        image.segments.push_back({0, std::min(headersSize, imageSize), file.bytes(0, headers), false});
    for (std::size_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t at = table + i * 40;
        const std::uint64_t virtualSize = *file.le(at + 8, 4);
        const std::uint64_t rva = *file.le(at + 12, 4);
        const std::uint64_t rawSize = *file.le(at + 16, 4);
        const std::uint64_t rawAt = *file.le(at + 20, 4);
        const std::uint64_t flags = *file.le(at + 36, 4);
        const std::uint64_t size = virtualSize != 0 ? virtualSize : rawSize;
        if (size == 0)
            continue;
        // Four-byte fields: no sum below overflows 64 bits.
        if (rva + size > imageSize)
            return refuse(numbered("section", i + 1, "lies past the end of the image"));
        const std::uint64_t taken = std::min(rawSize, size);
        if (taken > 0 && !file.holds(rawAt, taken))
            return refuse(numbered("section", i + 1, "lies past the end of the file"));
        const bool code = (flags & 0x20000000u) != 0 || (flags & 0x20u) != 0;
        image.segments.push_back({rva, size, taken > 0 ? file.bytes(rawAt, taken) : std::span<const std::uint8_t>(), code});
    }
    // The headers' part ends where the first section starts.
    if (!image.segments.empty() && !image.segments.front().code && image.segments.front().offset == 0
        && image.segments.size() > 1) {
        ImageSegment &head = image.segments.front();
        std::uint64_t first = imageSize;
        for (std::size_t i = 1; i < image.segments.size(); ++i)
            first = std::min(first, image.segments[i].offset);
        if (first == 0)
            return refuse("section 1 lies over the headers");
        head.size = std::min(head.size, first);
        head.bytes = head.bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(head.bytes.size(), head.size)));
    }
    if (auto overlap = placeSegments(image.segments, "section"))
        return *overlap;
    return image;
}

std::variant<ExecutableImage, ImageRefusal> readElf(const Reader &file)
{
    const auto cls = file.le(4, 1);
    const auto order = file.le(5, 1);
    if (!cls || (*cls != 1 && *cls != 2))
        return refuse("the ELF header is cut short or of no known class");
    if (order != 1)
        return refuse("the ELF file is not little-endian");
    const bool wide = *cls == 2;
    const auto machine = file.le(18, 2);
    const auto phoff = file.le(wide ? 32 : 28, wide ? 8 : 4);
    const auto phentsize = file.le(wide ? 54 : 42, 2);
    const auto phnum = file.le(wide ? 56 : 44, 2);
    if (!machine || !phoff || !phentsize || !phnum)
        return refuse("the ELF header is cut short");
    const std::uint64_t entry = wide ? 56 : 32;
    if (*phentsize < entry)
        return refuse("the ELF program headers are too small");
    // Sixteen-bit count and size: the product cannot overflow.
    if (*phnum == 0 || *phnum == 0xFFFF || !file.holds(*phoff, *phnum * *phentsize))
        return refuse("the ELF program headers lie past the end of the file");

    ExecutableImage image{ImageFormat::Elf,
                          wide ? 64u : 32u,
                          *machine == 3 ? ImageMachine::X86 : *machine == 62 ? ImageMachine::X86_64 : ImageMachine::Other,
                          0,
                          0,
                          {}};
    std::optional<std::uint64_t> base;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < *phnum; ++i) {
        const std::uint64_t at = *phoff + i * *phentsize;
        if (*file.le(at, 4) != 1) // PT_LOAD
            continue;
        const unsigned w = wide ? 8 : 4;
        const std::uint64_t flags = *file.le(wide ? at + 4 : at + 24, 4);
        const std::uint64_t offset = *file.le(wide ? at + 8 : at + 4, w);
        const std::uint64_t vaddr = *file.le(wide ? at + 16 : at + 8, w);
        const std::uint64_t filesz = *file.le(wide ? at + 32 : at + 16, w);
        const std::uint64_t memsz = *file.le(wide ? at + 40 : at + 20, w);
        if (filesz > memsz)
            return refuse(numbered("segment", i + 1, "holds more of the file than of memory"));
        if (filesz > 0 && !file.holds(offset, filesz))
            return refuse(numbered("segment", i + 1, "lies past the end of the file"));
        if (!base)
            base = vaddr & ~(kPage - 1);
        if (vaddr < *base || vaddr - *base > kMaxImageSize || memsz > kMaxImageSize - (vaddr - *base))
            return refuse(numbered("segment", i + 1, "lies before the first or more than 1 GiB after it"));
        if (memsz == 0)
            continue;
        image.segments.push_back({vaddr - *base, memsz, filesz > 0 ? file.bytes(offset, filesz) : std::span<const std::uint8_t>(),
                                  (flags & 1) != 0});
        end = std::max(end, vaddr - *base + memsz);
    }
    if (image.segments.empty())
        return refuse("the ELF file has no segment to load");
    image.preferredBase = *base;
    image.size = end;
    if (auto overlap = placeSegments(image.segments, "segment"))
        return *overlap;
    return image;
}

const ImageSegment *segmentAt(const std::vector<ImageSegment> &segments, std::uint64_t offset)
{
    auto after = std::upper_bound(segments.begin(), segments.end(), offset,
                                  [](std::uint64_t o, const ImageSegment &s) { return o < s.offset; });
    if (after == segments.begin())
        return nullptr;
    const ImageSegment &s = *(after - 1);
    return offset - s.offset < s.size ? &s : nullptr;
}

} // namespace

bool ExecutableImage::holds(std::uint64_t offset) const
{
    return segmentAt(segments, offset) != nullptr;
}

bool ExecutableImage::holdsData(std::uint64_t offset) const
{
    const ImageSegment *s = segmentAt(segments, offset);
    return s && offset - s->offset < s->bytes.size();
}

std::variant<ExecutableImage, ImageRefusal> readExecutableImage(std::span<const std::uint8_t> file)
{
    const Reader reader(file);
    if (reader.le(0, 4) == 0x464C457Fu) // \x7F E L F
        return readElf(reader);
    if (reader.le(0, 2) == 0x5A4Du && reader.holds(0, 0x40)) // MZ
        return readPe(reader);
    return refuse("not an executable (no MZ or ELF header)");
}

} // namespace zrv
