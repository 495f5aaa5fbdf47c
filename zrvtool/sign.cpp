/*
 * Replaces address lines that are based on a module with lines based on a signature, a pattern of
 * the code that refers to the address. Each such line is first resolved in the running game, then
 * a signature is made from the module's image, and the new text is resolved in the game again. A
 * line is replaced when both lead to the same address; otherwise it stays and a reason is
 * recorded. Builds without ZRV_SIGNATURE_MAKER return the lines unchanged.
 */
#include "sign.h"

#include "addressline.h"

#ifdef ZRV_SIGNATURE_MAKER
#include "signaturemaker.h"
#endif

#include <map>
#include <optional>
#include <variant>

namespace zrv::tool {

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: the three
// bytes E2 82 AC count as 1. Malformed text is counted the same way, not refused.
std::size_t characters(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

#ifndef ZRV_SIGNATURE_MAKER

bool canSign()
{
    return false;
}

Signing signAddresses(CheckedGame &, std::string_view addresses)
{
    return Signing{splitLines(addresses), {}, {}};
}

#else

bool canSign()
{
    return true;
}

namespace {

// What follows a line's base: its chain and description, as written.
std::string afterBase(const AddressLine &line)
{
    std::string rest;
    for (const ChainStep &step : line.steps)
        rest += " -> " + step.written;
    if (!line.description.empty())
        rest += " " + line.description;
    return rest;
}

std::string failureText(SignatureFailure failure)
{
    switch (failure) {
    case SignatureFailure::NoReference:
        return "no code refers to that address";
    case SignatureFailure::AlwaysAmbiguous:
        return "every pattern of the code that refers to it matched more than once";
    case SignatureFailure::TooLong:
        break;
    }
    return "the signed line would not fit " + std::to_string(kMaxSignedLine) + " characters";
}

} // namespace

Signing signAddresses(CheckedGame &game, std::string_view addresses)
{
    Signing signing;
    signing.lines = addresses.empty() ? std::vector<std::string>() : splitLines(addresses);
    const CheckReport now = game.check(addresses);
    std::map<std::string, ModuleImage, std::less<>> images;
    for (const LineCheck &checked : now.lines) {
        const std::optional<AddressLine> line = parseAddressLine(checked.text);
        // Null for a line that does not parse or has another kind of base. Such lines are passed
        // over without an entry in notSigned, so the counts runSign prints cover module lines
        // only.
        const ModuleBase *base = line ? std::get_if<ModuleBase>(&line->base) : nullptr;
        if (!base)
            continue;
        auto notSigned = [&](std::string reason) {
            signing.notSigned.push_back({checked.line, checked.text, std::move(reason)});
        };
        if (!checked.address) {
            notSigned("it does not read now: " + describe(*checked.error));
            continue;
        }
        // Lines of one module share its image, which is fetched once for the whole call.
        auto image = images.find(base->module);
        if (image == images.end())
            image = images.emplace(base->module, game.image(base->module)).first;
        const ModuleImage &module = image->second;
        if (module.error || !module.loaded) {
            notSigned(module.error ? describe(*module.error) : "its module is not loaded");
            continue;
        }
        const unsigned bits = 8 * module.loaded->pointerSize.value_or(game.pointerSize());
        const std::string rest = afterBase(*line);
        // A 32-bit signature leads to the address in the code, read by a
        // first step -> 0 before the line's own chain.
        const std::string through = bits == 32 ? " -> 0" : "";
        // For a 32-bit game and a description of 20 characters, rest has 21 and through 5, so 26
        // are used. The test below keeps the unsigned subtraction for maxText from wrapping round.
        const std::size_t used = characters(rest) + through.size();
        if (used >= kMaxSignedLine) {
            notSigned(failureText(SignatureFailure::TooLong));
            continue;
        }
        SignatureRequest request{base->module, module.parts, module.size, bits, module.loaded->base, base->offset};
        request.maxText = kMaxSignedLine - used;
        const auto made = makeSignature(request);
        if (const auto *failure = std::get_if<SignatureFailure>(&made)) {
            notSigned(failureText(*failure));
            continue;
        }
        const MadeSignature &signature = std::get<MadeSignature>(made);
        const std::string text = signatureText(signature.signature) + (signature.throughPointer ? " -> 0" : "") + rest;
        // Measured again on the finished text: the room was reckoned from the pointer width, while
        // the step added here follows throughPointer.
        if (characters(text) > kMaxSignedLine) {
            notSigned(failureText(SignatureFailure::TooLong));
            continue;
        }
        const CheckReport again = game.check(text);
        // checked.address is set at this point, so a signed line that does not resolve compares
        // unequal as well.
        if (again.lines.size() != 1 || again.lines[0].address != checked.address) {
            const LineCheck *newCheck = again.lines.empty() ? nullptr : &again.lines[0];
            notSigned("the signed line " + text + " does not lead to the same address"
                      + (newCheck && newCheck->error ? " (" + describe(*newCheck->error) + ")" : std::string()));
            continue;
        }
        signing.lines[checked.line - 1] = text;
        signing.signedLines.push_back(checked.line);
    }
    return signing;
}

#endif

} // namespace zrv::tool
