// An executable image read from its file: whether it is PE or ELF, 32 or 64
// bit, and the parts its loader maps, each at its offset from the module's
// start (PE: sections at their RVAs; ELF: PT_LOAD segments at their address
// less the first one's page), so that an offset means what it means in the
// running program. Files are read as untrusted: whatever a header claims is
// checked against the file before anything is read through it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zrv {

// No module of a game is larger: a header that claims more is refused.
inline constexpr std::uint64_t kMaxImageSize = std::uint64_t(1) << 30;

enum class ImageFormat { Pe, Elf };
enum class ImageMachine { X86, X86_64, Other };

struct ImageSegment {
    std::uint64_t offset;                // from the module's start
    std::uint64_t size;                  // in memory; past bytes it is zeros
    std::span<const std::uint8_t> bytes; // of the file given, at most size of them
    bool code;                           // mapped executable
};

struct ExecutableImage {
    ImageFormat format;
    unsigned bits; // 32 or 64
    ImageMachine machine;
    // Where the file asks to be loaded: PE's ImageBase, ELF's first page (0
    // for a position-independent one). An absolute address in 32-bit code is
    // this plus an offset, unless the loader moved it.
    std::uint64_t preferredBase;
    std::uint64_t size;                 // from the start of the first part to the end of the last
    std::vector<ImageSegment> segments; // in order of offset, none overlapping

    // Whether offset is mapped, as bytes of the file or as the zeros after them.
    bool holds(std::uint64_t offset) const;
    // Whether offset is one of the file's bytes, as mapped.
    bool holdsData(std::uint64_t offset) const;
};

// Why a file is not an image that can be read: "not an executable (no MZ or
// ELF header)", "section 3 lies past the end of the file".
struct ImageRefusal {
    std::string reason;
    friend bool operator==(const ImageRefusal &, const ImageRefusal &) = default;
};

std::variant<ExecutableImage, ImageRefusal> readExecutableImage(std::span<const std::uint8_t> file);

} // namespace zrv
