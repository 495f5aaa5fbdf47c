#include "addresssigning.h"

#include "addressline.h"

#ifdef ZRV_SIGNATURE_MAKER
#include "signaturemaker.h"
#endif

#include <map>
#include <optional>
#include <utility>
#include <variant>

namespace zrv {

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

Signing signAddressLine(CheckedGame &, std::string_view addresses, std::size_t line)
{
    Signing signing{addressLines(addresses), {}, {}};
    const std::string text = line >= 1 && line <= signing.lines.size() ? signing.lines[line - 1] : std::string();
    signing.notSigned.push_back({line, text, "this build cannot make signatures"});
    return signing;
}

#else

bool canSign()
{
    return true;
}

namespace {

const ModuleBase *moduleBase(const std::optional<AddressLine> &line)
{
    return line ? std::get_if<ModuleBase>(&line->base) : nullptr;
}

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

// Signs the module lines of one signing as they were checked, each module's
// image read once however many of its lines are signed.
class Signer {
public:
    Signer(CheckedGame &game, Signing &signing) : m_game(game), m_signing(signing) {}

    // Lines that do not start at a module and an offset are left alone.
    void sign(const LineCheck &checked)
    {
        const std::optional<AddressLine> line = parseAddressLine(checked.text);
        const ModuleBase *base = moduleBase(line);
        if (!base)
            return;
        auto notSigned = [&](std::string reason) {
            m_signing.notSigned.push_back({checked.line, checked.text, std::move(reason)});
        };
        if (!checked.address) {
            notSigned("it does not read now: " + describe(*checked.error));
            return;
        }
        auto image = m_images.find(base->module);
        if (image == m_images.end())
            image = m_images.emplace(base->module, m_game.image(base->module)).first;
        const ModuleImage &module = image->second;
        if (module.error || !module.loaded) {
            notSigned(module.error ? describe(*module.error) : "its module is not loaded");
            return;
        }
        const unsigned bits = 8 * module.loaded->pointerSize.value_or(m_game.pointerSize());
        const std::string rest = afterBase(*line);
        // A 32-bit signature leads to the address in the code, read by a
        // first step -> 0 before the line's own chain.
        const std::string through = bits == 32 ? " -> 0" : "";
        const std::size_t used = characters(rest) + through.size();
        if (used >= kMaxSignedLine) {
            notSigned(failureText(SignatureFailure::TooLong));
            return;
        }
        SignatureRequest request{base->module, module.parts, module.size, bits, module.loaded->base, base->offset};
        request.maxText = kMaxSignedLine - used;
        const auto made = makeSignature(request);
        if (const auto *failure = std::get_if<SignatureFailure>(&made)) {
            notSigned(failureText(*failure));
            return;
        }
        const MadeSignature &signature = std::get<MadeSignature>(made);
        const std::string text = signatureText(signature.signature) + (signature.throughPointer ? " -> 0" : "") + rest;
        if (characters(text) > kMaxSignedLine) {
            notSigned(failureText(SignatureFailure::TooLong));
            return;
        }
        const CheckReport again = m_game.check(text);
        if (again.lines.size() != 1 || again.lines[0].address != checked.address) {
            const LineCheck *newCheck = again.lines.empty() ? nullptr : &again.lines[0];
            notSigned("the signed line " + text + " does not lead to the same address"
                      + (newCheck && newCheck->error ? " (" + describe(*newCheck->error) + ")" : std::string()));
            return;
        }
        m_signing.lines[checked.line - 1] = text;
        m_signing.signedLines.push_back(checked.line);
    }

private:
    CheckedGame &m_game;
    Signing &m_signing;
    std::map<std::string, ModuleImage, std::less<>> m_images;
};

} // namespace

Signing signAddresses(CheckedGame &game, std::string_view addresses)
{
    Signing signing;
    signing.lines = addressLines(addresses);
    Signer signer(game, signing);
    for (const LineCheck &checked : game.check(addresses).lines)
        signer.sign(checked);
    return signing;
}

Signing signAddressLine(CheckedGame &game, std::string_view addresses, std::size_t line)
{
    Signing signing;
    signing.lines = addressLines(addresses);
    if (line < 1 || line > signing.lines.size()) {
        signing.notSigned.push_back({line, {}, "the addresses have no line " + std::to_string(line)});
        return signing;
    }
    const std::string &text = signing.lines[line - 1];
    if (!moduleBase(parseAddressLine(text))) {
        signing.notSigned.push_back({line, text, "it does not start at a module and an offset"});
        return signing;
    }
    // The line alone is read, as it reads among the others.
    CheckReport report = game.check(text);
    if (report.lines.size() != 1) {
        signing.notSigned.push_back({line, text, "it was not checked"});
        return signing;
    }
    report.lines[0].line = line;
    Signer(game, signing).sign(report.lines[0]);
    return signing;
}

#endif

} // namespace zrv
