/*
 * Turns lines of the form "address, chain of -> offsets, description" into structured values and
 * back. parseAddressLine has scanBase recognise the address, reads each step with scanStep, and
 * keeps the rest as the description; scanBase hands quoted or unquoted module forms on to
 * moduleBase or scanSignature. composeAddressLine goes the other way and proves its result by
 * parsing it again, so a change to the reading rules also changes what can be written. Text that
 * is no address gives an empty optional, while a signature with a mistake in it becomes a
 * BadSignature that says what is wrong. The functions share constants only and keep no state
 * between calls.
 */
#include "addressline.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <limits>

namespace zrv {

namespace {

// Line breaks are not blanks here: a \r or \n inside a line counts as ordinary text, so text has
// to be split into lines before it is parsed.
constexpr std::string_view kBlanks = " \t";

// Compares ASCII ranges directly, so the locale plays no part and a negative char from UTF-8 text
// is simply not a digit.
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A lone "0x" does not count as a prefix, so whoever strips two characters after this check still
// has at least one left.
bool hasPrefix0x(std::string_view s)
{
    return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

// Bare hex reads as an address only when it cannot be mistaken for a word
// ("decade") or a small number ("1000 gold").
bool isBareAddress(std::string_view s)
{
    return s.size() >= 5 && isHex(s) && std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isModuleName(std::string_view s)
{
    // The search for a dot comes first and fails on empty text, which keeps front() and back()
    // from being called on nothing. The dot is required: Player+10 names no module.
    return s.find('.') != std::string_view::npos && s.front() != '.' && s.back() != '.'
           && std::all_of(s.begin(), s.end(), [](char c) {
                  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
                         || c == '-' || c == '.';
              });
}

// An expression that reads memory, [base]+10, with its brackets balanced.
bool isExpression(std::string_view s)
{
    // The sign is required too, so "[draft]" alone is not an expression.
    if (s.find('[') == std::string_view::npos || s.find_first_of("+-") == std::string_view::npos
        || s.find('"') != std::string_view::npos)
        return false;
    int depth = 0;
    for (char c : s) {
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        // Stops text such as "]a+b[", whose depth would be back at 0 by the end.
        if (depth < 0)
            return false;
    }
    return depth == 0;
}

// length counts characters of the line as it was given, not of written: game.exe+1F0 takes 12
// characters but is written with quotes in 14.
struct ScannedBase {
    std::size_t length;  // of the line it takes
    std::string written; // as a table writes it
    AddressBase base;
};

// A quoted module's base: "game.exe"+1F0 is a module and an offset, and
// "game.exe"+Player.Pos a symbol.
AddressBase moduleBase(std::string_view written)
{
    // Relies on scanBase having made sure of a nonempty quoted name, a + right after it and at
    // least one character more. In "game.exe"+1F0 the closing quote is at 9, so the module is the
    // 8 characters from 1 and the offset starts at 11.
    const std::size_t close = written.find('"', 1);
    std::string module(written.substr(1, close - 1));
    const std::string_view offset = written.substr(close + 2);
    if (const auto value = hexValue(offset))
        return ModuleBase{std::move(module), *value};
    // hexValue has already refused the offset, so one made of hex digits alone must have more than
    // 16 of them. It is kept as text, without 0x, instead of being passed off as a symbol.
    const std::string_view digits = hasPrefix0x(offset) ? offset.substr(2) : offset;
    if (isHex(digits, std::string_view::npos))
        return OffsetTooLarge{std::move(module), std::string(digits)};
    return SymbolicBase{};
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

std::string upperHex(std::uint64_t value)
{
    std::string digits;
    // Runs at least once, so that 0 gives "0" and not an empty string. The lowest digit comes out
    // first, hence the insertion at the front.
    do {
        digits.insert(digits.begin(), kUpperHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return digits;
}

// The bytes between a signature's brackets, or what is wrong with them.
std::variant<BytePattern, SignatureFault> scanPattern(std::string_view text)
{
    BytePattern pattern;
    // A run between blanks may hold several bytes: "488B05" and "48 8B 05" give the same pattern.
    for (std::size_t at = text.find_first_not_of(kBlanks); at != std::string_view::npos;
         at = text.find_first_not_of(kBlanks, at)) {
        const std::size_t end = std::min(text.find_first_of(kBlanks, at), text.size());
        const std::string_view run = text.substr(at, end - at);
        if (!std::all_of(run.begin(), run.end(), [](char c) { return isHexDigit(c) || c == '?'; }))
            return SignatureFault::NotAByte;
        if (run.size() % 2 != 0)
            return SignatureFault::OddDigits;
        for (std::size_t i = 0; i < run.size(); i += 2) {
            const std::string_view pair = run.substr(i, 2);
            if (pair == "??") {
                // The 0 only holds the place: bytes and fixed must stay equally long, so that an
                // index into either is a position in the pattern.
                pattern.bytes.push_back(0);
                pattern.fixed.push_back(false);
            } else if (isHexDigit(pair[0]) && isHexDigit(pair[1])) {
                pattern.bytes.push_back(static_cast<std::uint8_t>(*hexValue(pair)));
                pattern.fixed.push_back(true);
            } else {
                return SignatureFault::NotAByte; // ?A
            }
        }
        at = end;
    }
    // Empty brackets also end here, as they add no bytes at all.
    if (pattern.fixedCount() < kMinFixedBytes)
        return SignatureFault::TooFewFixedBytes;
    return pattern;
}

// What follows a signature's ]: @N, then +HEX or -HEX, each maybe absent.
std::optional<SignatureFault> scanSignatureTail(std::string_view tail, SignatureBase &signature)
{
    if (!tail.empty() && tail.front() == '@') {
        // The number after @ ends at the sign or at the end of the tail. In "@3+10" end is 2 and
        // the number is "3"; a lone "@" leaves an empty number, which hexValue refuses.
        const std::size_t end = std::min(tail.find_first_of("+-"), tail.size());
        const auto at = hexValue(tail.substr(1, end - 1));
        if (!at)
            return SignatureFault::BadNumber;
        // Four bytes must fit from this position on: in a pattern of 9 bytes, 5 is the last that
        // will do. Comparing with the size first keeps the unsigned subtraction from wrapping.
        if (*at > signature.pattern.size() || signature.pattern.size() - *at < 4)
            return SignatureFault::DisplacementOutside;
        signature.displacementAt = *at;
        tail.remove_prefix(end);
    }
    if (tail.empty())
        return std::nullopt;
    const bool negative = tail.front() == '-';
    if (!negative && tail.front() != '+')
        return SignatureFault::BadNumber;
    const auto magnitude = hexValue(tail.substr(1));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative addend may be one larger, since the lowest 64-bit value is -8000000000000000 in
    // hex while the highest is 7FFFFFFFFFFFFFFF.
    if (!magnitude || *magnitude > kMax + (negative ? 1 : 0))
        return SignatureFault::BadNumber;
    // Negates while still unsigned, because negating the lowest value as a signed number would
    // overflow.
    signature.addend = negative ? static_cast<std::int64_t>(~*magnitude + 1) : static_cast<std::int64_t>(*magnitude);
    return std::nullopt;
}

// A module followed by [: "game.exe"[8B 05 ?? ?? ?? ??]@2. open is where the
// [ is. Whatever is wrong past the module makes a BadSignature, so that the
// line is not taken for an address of another kind.
ScannedBase scanSignature(std::string_view line, std::string module, std::size_t open)
{
    const std::size_t close = line.find(']', open);
    if (close == std::string_view::npos)
        return ScannedBase{line.size(), std::string(line), BadSignature{std::move(module), SignatureFault::Unclosed}};
    // Searching from the ] on lets the pattern hold blanks, while the tail ends at the first one.
    // Text after that blank is left to the caller.
    const std::size_t end = std::min(line.find_first_of(kBlanks, close), line.size());
    auto pattern = scanPattern(line.substr(open + 1, close - open - 1));
    const std::string written(line.substr(0, end));
    if (const auto *fault = std::get_if<SignatureFault>(&pattern))
        return ScannedBase{end, written, BadSignature{std::move(module), *fault}};
    SignatureBase signature{std::move(module), std::move(std::get<BytePattern>(pattern)), std::nullopt, 0};
    // The module now lives in signature, so a fault in the tail has to take it from there.
    if (const auto fault = scanSignatureTail(line.substr(close + 1, end - close - 1), signature))
        return ScannedBase{end, written, BadSignature{std::move(signature.module), *fault}};
    std::string canonical = signatureText(signature);
    return ScannedBase{end, std::move(canonical), std::move(signature)};
}

// An unquoted module is read as a signature's only when its brackets hold
// what a pattern is written with, so that a note like readme.txt[draft]
// stays what it was.
bool looksLikeUnquotedSignature(std::string_view line, std::size_t open)
{
    const std::size_t close = line.find(']', open);
    if (close == std::string_view::npos)
        return false;
    const std::string_view inside = line.substr(open + 1, close - open - 1);
    return std::all_of(inside.begin(), inside.end(),
                       [](char c) { return isHexDigit(c) || c == '?' || kBlanks.find(c) != std::string_view::npos; });
}

// Tries the forms in a fixed order and reports how much of the line the address takes. What
// follows a closing brace is not looked at here; callers must check that a blank or the end of the
// line comes next.
std::optional<ScannedBase> scanBase(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    // Signatures go first because their brackets may hold blanks, at which the word taken further
    // down would be cut off. A quoted module without a [ falls through to the offset form.
    if (line.front() == '"') {
        const std::size_t close = line.find('"', 1);
        if (close != std::string_view::npos && close > 1 && close + 1 < line.size() && line[close + 1] == '[')
            return scanSignature(line, std::string(line.substr(1, close - 1)), close + 1);
    } else if (const std::size_t open = line.find('[');
               open != std::string_view::npos && open > 0 && isModuleName(line.substr(0, open))
               && looksLikeUnquotedSignature(line, open)) {
        return scanSignature(line, std::string(line.substr(0, open)), open);
    }
    if (line.front() == '{') {
        const std::size_t close = line.find('}');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        // The braces count in length but are left out of written, so {Player Base} takes 13
        // characters and is written as 11.
        return ScannedBase{close + 1, std::string(line.substr(1, close - 1)), SymbolicBase{}};
    }
    if (line.front() == '"') {
        // A quoted module may hold blanks: "My Game.exe"+1F0.
        const std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos || close == 1 || close + 1 >= line.size() || line[close + 1] != '+')
            return std::nullopt;
        const std::size_t end = std::min(line.find_first_of(kBlanks, close), line.size());
        // Nothing stands after the +, and moduleBase needs at least one character there.
        if (end == close + 2)
            return std::nullopt;
        const std::string_view written = line.substr(0, end);
        return ScannedBase{end, std::string(written), moduleBase(written)};
    }
    const std::size_t end = std::min(line.find_first_of(kBlanks), line.size());
    const std::string_view word = line.substr(0, end);
    // The prefix lifts the demands of isBareAddress, so 0x10 is an address where 10 is not.
    // Dereferencing hexValue here and below depends on isHex's default limit not exceeding the 16
    // digits hexValue accepts.
    if (hasPrefix0x(word) && isHex(word.substr(2)))
        return ScannedBase{end, std::string(word.substr(2)), AbsoluteBase{*hexValue(word)}};
    if (isBareAddress(word))
        return ScannedBase{end, std::string(word), AbsoluteBase{*hexValue(word)}};
    const std::size_t plus = word.find('+');
    if (plus != std::string_view::npos && plus + 1 < word.size() && isModuleName(word.substr(0, plus))) {
        // Adding the quotes gives both spellings the same written form and lets moduleBase handle
        // just one.
        const std::string written = '"' + std::string(word.substr(0, plus)) + '"' + std::string(word.substr(plus));
        return ScannedBase{end, written, moduleBase(written)};
    }
    if (isExpression(word))
        return ScannedBase{end, std::string(word), SymbolicBase{}};
    return std::nullopt;
}

// An offset of a chain: hex, maybe negative, maybe led by 0x, which the table leaves out.
std::optional<ChainStep> scanStep(std::string_view word)
{
    const bool negative = !word.empty() && word.front() == '-';
    if (negative)
        word.remove_prefix(1);
    if (hasPrefix0x(word))
        word.remove_prefix(2);
    if (!isHex(word))
        return std::nullopt;
    const std::uint64_t magnitude = *hexValue(word);
    std::string written(negative ? "-" : "");
    written += word;
    // A negative offset is stored as its 64-bit two's complement: -10 becomes FFFFFFFFFFFFFFF0,
    // and adding that with wraparound subtracts 10 hex. The written form keeps the minus sign.
    return ChainStep{negative ? ~magnitude + 1 : magnitude, std::move(written)};
}

// "game.exe"+1F0 and game.exe+1F0 are one address.
std::string withoutModuleQuotes(std::string_view address)
{
    // Serves comparison only. Quotes go only when + or [ follows the closing one, so other quoted
    // text is compared as it stands.
    if (address.size() > 2 && address.front() == '"') {
        const std::size_t close = address.find('"', 1);
        if (close != std::string_view::npos && close + 1 < address.size()
            && (address[close + 1] == '+' || address[close + 1] == '['))
            return std::string(address.substr(1, close - 1)) + std::string(address.substr(close + 1));
    }
    return std::string(address);
}

} // namespace

std::string_view signatureFaultText(SignatureFault fault)
{
    switch (fault) {
    case SignatureFault::Unclosed:
        return "the bytes have no closing ]";
    case SignatureFault::NotAByte:
        return "the brackets hold something other than hex bytes and ??";
    case SignatureFault::OddDigits:
        return "a run of hex digits does not part into bytes of two digits";
    case SignatureFault::TooFewFixedBytes:
        return "fewer than four bytes are not ??";
    case SignatureFault::DisplacementOutside:
        return "the four bytes after @ do not lie in the pattern";
    case SignatureFault::BadNumber:
        return "@, + or - is not followed by hex that fits";
    }
    // Reached only by a value that the switch does not name.
    return "the signature cannot be read";
}

// Offset 0x1F0 in game.exe gives "game.exe"+1F0, a form moduleBase takes apart again.
std::string moduleOffsetText(std::string_view module, std::uint64_t offset)
{
    return '"' + std::string(module) + "\"+" + upperHex(offset);
}

// Writes the one spelling that scanSignature stores and composeAddressLine compares: quoted
// module, upper-case bytes one space apart, then @ and the addend in the order scanSignatureTail
// expects.
std::string signatureText(const SignatureBase &signature)
{
    std::string text = '"' + signature.module + "\"[";
    for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
        if (i > 0)
            text += ' ';
        if (signature.pattern.fixed[i]) {
            text += kUpperHex[signature.pattern.bytes[i] >> 4];
            text += kUpperHex[signature.pattern.bytes[i] & 0xF];
        } else {
            text += "??";
        }
    }
    text += ']';
    // Tests for presence, not value, so a displacement at 0 is written as @0, whereas an addend of
    // 0 is left out.
    if (signature.displacementAt)
        text += '@' + upperHex(*signature.displacementAt);
    if (signature.addend > 0)
        text += '+' + upperHex(static_cast<std::uint64_t>(signature.addend));
    else if (signature.addend < 0)
        text += '-' + upperHex(~static_cast<std::uint64_t>(signature.addend) + 1);
    return text;
}

// Empty text is not hex, and neither is text with a 0x prefix. Pass npos as maxDigits to ask about
// the characters alone, whatever their number.
bool isHex(std::string_view text, std::size_t maxDigits)
{
    return !text.empty() && text.size() <= maxDigits && std::all_of(text.begin(), text.end(), isHexDigit);
}

// Takes up to 16 digits after an optional 0x, leading zeros included, so the value cannot
// overflow. Parsing has to reach the end of the text: "12G4" stops at the G and gives nothing.
std::optional<std::uint64_t> hexValue(std::string_view text)
{
    if (hasPrefix0x(text))
        text.remove_prefix(2);
    std::uint64_t value = 0;
    if (text.empty() || text.size() > 16
        || std::from_chars(text.data(), text.data() + text.size(), value, 16).ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "-0x1F" becomes "-1F", while "0xyz" stays whole because what follows the prefix is not hex.
std::string without0x(std::string_view term)
{
    const std::size_t sign = !term.empty() && (term.front() == '-' || term.front() == '+') ? 1 : 0;
    if (hasPrefix0x(term.substr(sign)) && isHex(term.substr(sign + 2)))
        return std::string(term.substr(0, sign)) + std::string(term.substr(sign + 2));
    return std::string(term);
}

// Keeps empty pieces: empty text gives one empty line, and a separator at the end gives a last
// empty one. separator must not be empty, or start would never advance.
std::vector<std::string> splitLines(std::string_view text, std::string_view separator)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(separator, start);
        lines.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return lines;
        start = at + separator.size();
    }
}

// Differs from splitLines only for empty text, which gives no lines here instead of a single empty
// one.
std::vector<std::string> addressLines(std::string_view addresses)
{
    return addresses.empty() ? std::vector<std::string>() : splitLines(addresses);
}

std::string joinLines(const std::vector<std::string> &lines)
{
    std::string joined;
    // The first line is told by its place in memory, not its content, so equal or empty lines
    // still get their separator.
    for (const std::string &line : lines)
        joined += (&line == lines.data() ? "" : "\r\n") + line;
    return joined;
}

// For "00B08814 -> 10 -> 1C Gold" the base ends at 8, the loop collects the steps 10 and 1C, and
// "Gold" is left as the description.
std::optional<AddressLine> parseAddressLine(std::string_view line)
{
    auto base = scanBase(line);
    if (!base || (base->length < line.size() && kBlanks.find(line[base->length]) == std::string_view::npos))
        return std::nullopt;
    AddressLine parsed{std::move(base->base), std::move(base->written), {}, {}, std::string(line)};
    std::size_t at = base->length;
    for (;;) {
        // at stays at the end of the last step until another one has been read, so when no arrow
        // follows, the blanks skipped here still belong to the rest of the line.
        const std::size_t arrow = line.find_first_not_of(kBlanks, at);
        if (arrow == std::string_view::npos || line.substr(arrow, 2) != "->")
            break;
        // "00B08814 -> see below" and "00B08814 -> 10000000000000000" lead
        // nowhere: taking the address before them as the line's would
        // report a value the line does not mean.
        const std::size_t word = line.find_first_not_of(kBlanks, arrow + 2);
        if (word == std::string_view::npos)
            return std::nullopt;
        const std::size_t end = std::min(line.find_first_of(kBlanks, word), line.size());
        auto step = scanStep(line.substr(word, end - word));
        if (!step)
            return std::nullopt;
        parsed.steps.push_back(std::move(*step));
        at = end;
    }
    if (at < line.size())
        ++at; // the one blank before the description
    // Further leading blanks stay in the description, which lets composeAddressLine get back
    // exactly what it put after its single blank.
    parsed.description = std::string(line.substr(at));
    return parsed;
}

// Looks at the base alone, so it is true for "00B08814 -> see below", which parseAddressLine
// refuses, and for a signature with a fault.
bool startsWithAddress(std::string_view line)
{
    const auto base = scanBase(line);
    return base && (base->length == line.size() || kBlanks.find(line[base->length]) != std::string_view::npos);
}

std::optional<AddressLine> composeAddressLine(std::string_view address, std::span<const std::string> offsets,
                                              std::string_view description)
{
    if (address.empty())
        return std::nullopt;
    std::string base(address);
    // Short hex such as 1F0 would not be read as an address on its own, so it gets the prefix;
    // reading it back drops the prefix again and matches address.
    if (isHex(base) && !isBareAddress(base)) {
        base = "0x" + base;
    } else {
        // A module comes in quotes, as the export writes it, so that the
        // record holds what it will give out.
        const auto scanned = scanBase(base);
        // A faulty signature is written as its own text and would pass the comparison at the end,
        // so it has to be turned away here.
        if (scanned && std::holds_alternative<BadSignature>(scanned->base))
            return std::nullopt;
        // address takes the new spelling as well, or the comparison below would refuse lower-case
        // bytes. It is then a view into base, so base must not be changed after this.
        if (scanned && std::holds_alternative<SignatureBase>(scanned->base) && scanned->length == base.size())
            address = base = scanned->written; // in its one way of writing
        else if (scanned && scanned->length == base.size()
                 && withoutModuleQuotes(scanned->written) == withoutModuleQuotes(base))
            base = scanned->written;
        else
            base = '{' + base + '}';
    }
    std::string line = base;
    for (const std::string &offset : offsets)
        line += " -> " + offset;
    if (!description.empty())
        line += ' ' + std::string(description);
    // Whatever the line would not give back as it is (a line break, a brace
    // in the address, a description that reads as a step of the chain) is not
    // written.
    auto back = parseAddressLine(line);
    // Line breaks need their own test, as parsing would keep them in the description. Offsets are
    // compared as text: "0x10" reads back as "10" and is refused. A description "-> 20" is refused
    // too, since it comes back as a step.
    if (line.find_first_of("\r\n") != std::string::npos || !back
        || withoutModuleQuotes(back->written) != withoutModuleQuotes(address) || back->description != description
        || !std::equal(back->steps.begin(), back->steps.end(), offsets.begin(), offsets.end(),
                       [](const ChainStep &step, const std::string &offset) { return step.written == offset; }))
        return std::nullopt;
    return back;
}

// Passes over lines that do not parse and addresses of other kinds, signatures included, though
// these name a module too. An offset too large to use still tells which module is meant.
std::optional<std::string> firstModule(std::string_view addresses)
{
    for (const std::string &line : splitLines(addresses)) {
        const auto entry = parseAddressLine(line);
        if (!entry)
            continue;
        if (const auto *module = std::get_if<ModuleBase>(&entry->base))
            return module->module;
        if (const auto *module = std::get_if<OffsetTooLarge>(&entry->base))
            return module->module;
    }
    return std::nullopt;
}

} // namespace zrv
