// libFuzzer target: an executable image of any bytes. Nothing may crash or
// read past the input; an image that is read has its parts inside the input,
// in order, apart and within the largest size a module may have, and a
// pattern is looked for in them as a check will.
#include "executableimage.h"
#include "pattern.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto read = zrv::readExecutableImage({data, size});
    const auto *image = std::get_if<zrv::ExecutableImage>(&read);
    if (!image) {
        if (std::get<zrv::ImageRefusal>(read).reason.empty())
            fail("a refusal without a reason");
        return 0;
    }
    if (image->bits != 32 && image->bits != 64)
        fail("neither 32 nor 64 bit");
    if (image->size > zrv::kMaxImageSize)
        fail("an image larger than a module may be");
    std::vector<zrv::ImagePart> parts;
    std::uint64_t end = 0;
    for (const zrv::ImageSegment &s : image->segments) {
        if (s.offset < end)
            fail("parts out of order or overlapping");
        if (s.bytes.size() > s.size || s.size > image->size || s.offset > image->size - s.size)
            fail("a part larger than it is mapped, or past the image");
        if (!s.bytes.empty() && (s.bytes.data() < data || s.bytes.data() + s.bytes.size() > data + size))
            fail("a part's bytes outside the file");
        if (!image->holds(s.offset) || image->holdsData(s.offset) != !s.bytes.empty())
            fail("a part's first byte not held as it is mapped");
        end = s.offset + s.size;
        parts.push_back({s.offset, s.bytes});
    }
    zrv::BytePattern mov{{0x8B, 0x05, 0, 0, 0, 0, 0xC3}, {true, true, false, false, false, false, true}};
    for (std::uint64_t at : zrv::findPattern(parts, mov, 16))
        if (!image->holdsData(at) || !image->holdsData(at + 6))
            fail("a match outside the file's bytes");
    return 0;
}
