// Making a signature for an offset in a module: the shortest pattern of the
// code that refers to it which matches once in the module's image, with every
// byte that moves when the code moves (relative displacements, absolute
// addresses inside the module) left as ??.
//   x86-64: an instruction whose RIP-relative displacement leads to the
//   offset; the signature's @N names that displacement.
//   32-bit: an instruction holding the absolute address imageBase + offset;
//   the signature leads to those four bytes, which the line's first step
//   (-> 0) reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "addressline.h"
#include "pattern.h"

namespace zrv {

struct SignatureRequest {
    std::string module;
    std::span<const ImagePart> parts; // the whole image; instructions are looked for in the code parts
    std::uint64_t imageSize;
    unsigned bits;              // 32 or 64
    std::uint64_t imageBase;    // where the module is, for absolute addresses in its code
    std::uint64_t target;       // the offset in the module the signature is to find
    std::size_t maxBytes = 32;  // the longest pattern made
    std::size_t maxText = 0;    // the longest signatureText accepted; 0 for any
};

struct MadeSignature {
    SignatureBase signature;
    // 32-bit: the signature leads to the address in the instruction, and the
    // line reads it with a first step -> 0.
    bool throughPointer;
    std::uint64_t instructionAt; // the referring instruction's offset
    friend bool operator==(const MadeSignature &, const MadeSignature &) = default;
};

enum class SignatureFailure {
    NoReference,   // no instruction of the code refers to the target
    AlwaysAmbiguous, // every pattern of every reference, up to maxBytes, matched more than once
    TooLong,       // the unique patterns are longer written than maxText
};

std::variant<MadeSignature, SignatureFailure> makeSignature(const SignatureRequest &request);

} // namespace zrv
