#include "signaturemaker.h"

#include "signature.h"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace zrv {

namespace {

// One decoded instruction, as far as a signature needs it.
struct Instruction {
    std::size_t at;      // in its part
    unsigned length;
    std::uint16_t moves; // bit i: byte i changes when the code or the module moves
    std::optional<unsigned> reference; // where in it the four bytes that refer to the target start
};

// A referring instruction and the instructions just before it, nearest first.
struct Reference {
    const ImagePart *part;
    Instruction instruction;
    std::vector<std::size_t> earlier;
};

constexpr std::size_t kEarlierStarts = 8;

class Decoder {
public:
    explicit Decoder(const SignatureRequest &request) : m_request(request)
    {
        if (request.bits == 64)
            ZydisDecoderInit(&m_decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
        else
            ZydisDecoderInit(&m_decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    }

    std::optional<Instruction> decode(const ImagePart &part, std::size_t at) const
    {
        ZydisDecodedInstruction raw;
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&m_decoder, nullptr, part.bytes.data() + at,
                                                        part.bytes.size() - at, &raw)))
            return std::nullopt;
        Instruction decoded{at, raw.length, 0, std::nullopt};
        const std::uint64_t offset = part.offset + at;
        const std::uint64_t wanted = m_request.imageBase + m_request.target;
        const auto mark = [&](unsigned from, unsigned size) {
            for (unsigned i = from; i < from + size && i < 16; ++i)
                decoded.moves = static_cast<std::uint16_t>(decoded.moves | (1u << i));
        };
        if (raw.raw.disp.size == 32) {
            const bool ripRelative = m_request.bits == 64 && (raw.attributes & ZYDIS_ATTRIB_HAS_MODRM) != 0
                                     && raw.raw.modrm.mod == 0 && raw.raw.modrm.rm == 5;
            const auto value = static_cast<std::uint32_t>(raw.raw.disp.value);
            if (ripRelative) {
                mark(raw.raw.disp.offset, 4);
                if (offset + raw.length + static_cast<std::uint64_t>(raw.raw.disp.value) == m_request.target)
                    decoded.reference = raw.raw.disp.offset;
            } else if (insideImage(value)) {
                mark(raw.raw.disp.offset, 4);
                if (m_request.bits == 32 && value == wanted)
                    decoded.reference = raw.raw.disp.offset;
            }
        }
        for (const auto &imm : raw.raw.imm) {
            if (imm.size < 32)
                continue;
            if (imm.is_relative) {
                mark(imm.offset, imm.size / 8);
            } else if (insideImage(imm.value.u)) {
                mark(imm.offset, imm.size / 8);
                if (m_request.bits == 32 && imm.size == 32 && imm.value.u == wanted && !decoded.reference)
                    decoded.reference = imm.offset;
            }
        }
        return decoded;
    }

private:
    bool insideImage(std::uint64_t address) const
    {
        return address >= m_request.imageBase && address - m_request.imageBase < m_request.imageSize;
    }

    ZydisDecoder m_decoder{};
    const SignatureRequest &m_request;
};

// Every instruction of the code parts, decoded from each part's start, that
// refers to the target.
std::vector<Reference> referencesOf(const SignatureRequest &request, const Decoder &decoder)
{
    std::vector<Reference> found;
    for (const ImagePart &part : request.parts) {
        if (!part.code)
            continue;
        std::vector<std::size_t> recent; // the starts of the last instructions, oldest first
        for (std::size_t at = 0; at < part.bytes.size();) {
            const auto instruction = decoder.decode(part, at);
            if (!instruction) {
                ++at; // not code: the next byte may start some
                continue;
            }
            if (instruction->reference)
                found.push_back({&part, *instruction, {recent.rbegin(), recent.rend()}});
            recent.push_back(at);
            if (recent.size() > kEarlierStarts)
                recent.erase(recent.begin());
            at += instruction->length;
        }
    }
    return found;
}

struct Attempt {
    std::optional<MadeSignature> made;
    bool tooLong = false;
};

// The shortest pattern from start in reference's part, shorter than limit,
// that matches once and leads to the target.
Attempt attempt(const SignatureRequest &request, const Decoder &decoder, const Reference &reference, std::size_t start,
                std::size_t limit)
{
    const ImagePart &part = *reference.part;
    BytePattern bytes;
    std::optional<std::size_t> referenceAt; // in the pattern
    for (std::size_t at = start; at < part.bytes.size() && bytes.size() < limit;) {
        const auto instruction = decoder.decode(part, at);
        if (!instruction)
            return {};
        if (instruction->at == reference.instruction.at)
            referenceAt = at - start + *instruction->reference;
        for (unsigned i = 0; i < instruction->length && bytes.size() < limit; ++i) {
            const bool moves = (instruction->moves >> i) & 1u;
            bytes.bytes.push_back(moves ? 0 : part.bytes[at + i]);
            bytes.fixed.push_back(!moves);
        }
        at += instruction->length;
        if (at > reference.instruction.at && !referenceAt)
            return {}; // decoding from start does not come to the reference
    }
    if (!referenceAt || bytes.size() < *referenceAt + 4)
        return {};

    SignatureBase signature{request.module, {}, std::nullopt, 0};
    const unsigned within = *reference.instruction.reference;
    if (request.bits == 64) {
        // The displacement counts from the instruction's end, past any
        // immediate after it.
        signature.displacementAt = *referenceAt;
        signature.addend = static_cast<std::int64_t>(reference.instruction.length - (within + 4));
    } else {
        signature.addend = static_cast<std::int64_t>(*referenceAt);
    }
    const std::uint64_t wantedAt =
        request.bits == 64 ? request.target : part.offset + reference.instruction.at + within;
    Attempt result;
    for (std::size_t length = *referenceAt + 4; length <= bytes.size(); ++length) {
        // A ?? at the end adds nothing but the need of one more byte.
        if (length > *referenceAt + 4 && !bytes.fixed[length - 1])
            continue;
        signature.pattern.bytes.assign(bytes.bytes.begin(), bytes.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        signature.pattern.fixed.assign(bytes.fixed.begin(), bytes.fixed.begin() + static_cast<std::ptrdiff_t>(length));
        if (signature.pattern.fixedCount() < kMinFixedBytes)
            continue;
        const auto resolved = resolveSignature(request.parts, request.imageSize, signature, 1);
        if (std::holds_alternative<SignatureAmbiguous>(resolved))
            continue;
        const auto *found = std::get_if<SignatureFound>(&resolved);
        if (!found || found->offset != wantedAt)
            return result; // longer patterns match no better
        if (request.maxText != 0 && signatureText(signature).size() > request.maxText) {
            result.tooLong = true;
            return result;
        }
        result.made = MadeSignature{signature, request.bits != 64, part.offset + reference.instruction.at};
        return result;
    }
    return result;
}

} // namespace

std::variant<MadeSignature, SignatureFailure> makeSignature(const SignatureRequest &request)
{
    const Decoder decoder(request);
    const std::vector<Reference> references = referencesOf(request, decoder);
    if (references.empty())
        return SignatureFailure::NoReference;
    std::optional<MadeSignature> best;
    bool tooLong = false;
    const auto tryStart = [&](const Reference &reference, std::size_t start) {
        const std::size_t limit = best ? best->signature.pattern.size() - 1 : request.maxBytes;
        Attempt a = attempt(request, decoder, reference, start, limit);
        tooLong = tooLong || a.tooLong;
        if (a.made)
            best = std::move(a.made);
    };
    // The referring instruction first; only when no reference gives a
    // pattern from there, the instructions before it, nearest first.
    for (const Reference &reference : references)
        tryStart(reference, reference.instruction.at);
    for (std::size_t back = 0; !best && back < kEarlierStarts; ++back)
        for (const Reference &reference : references)
            if (back < reference.earlier.size())
                tryStart(reference, reference.earlier[back]);
    if (best)
        return *best;
    return tooLong ? SignatureFailure::TooLong : SignatureFailure::AlwaysAmbiguous;
}

} // namespace zrv
