#include "cheattable.h"

#include "addressline.h"

#include "escaping.h"
#include "inputerror.h"
#include "recordstream.h"
#include "utf8.h"

#include "codepage.h"
#include "filesystem.h"
#include "textops.h"
#include "zapis.h"

#include <expat.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <istream>
#include <memory>
#include <type_traits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

namespace zrv::tool {

namespace {

// A field's text without the blanks that fill it out on the right; leading
// blanks are text and stay.
std::u16string_view textOf(const Zapis &record, Field field)
{
    return withoutFillingBlanks(record[field]);
}

// An address whose last term is hex after a + or -, "game.exe"+1F0 or
// [base]-8, with the 0x of that term dropped.
std::string withoutTrailing0x(const std::string &address)
{
    const std::size_t at = address.find_last_of("+-");
    if (at == std::string::npos || at == 0)
        return without0x(address);
    return address.substr(0, at) + without0x(std::string_view(address).substr(at));
}

// A signed hex term, as offsets and the last term of an address hold it.
struct HexTerm {
    std::int64_t value;
    std::size_t digits; // as written, for the sum to keep them
    bool lowerCase;
};

std::optional<HexTerm> hexTerm(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    const auto magnitude = isHex(text) ? hexValue(text) : std::nullopt;
    if (!magnitude || *magnitude > std::uint64_t(INT64_MAX))
        return std::nullopt;
    const bool lower = std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'f'; })
                       && std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; });
    return HexTerm{negative ? -std::int64_t(*magnitude) : std::int64_t(*magnitude), text.size(), lower};
}

// term + delta in the digits and case of term; nothing when the sum would
// not fit 64 bits.
std::optional<std::string> sumOf(const HexTerm &term, std::int64_t delta, bool withPlus)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(term.value, delta, &sum) || sum == INT64_MIN)
        return std::nullopt;
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, std::uint64_t(sum < 0 ? -sum : sum), 16).ptr;
    std::string hex(digits, end);
    if (!term.lowerCase)
        std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    if (hex.size() < term.digits)
        hex.insert(0, term.digits - hex.size(), '0');
    return (sum < 0 ? "-" : withPlus ? "+" : "") + hex;
}

// The entry at the address of parent plus offset ("+d8", "-10", "+Player.Pos"),
// as the editors read a child whose address is relative to its parent: in the
// last step of the parent's chain, folded into the last hex term of its
// address, or, where neither is hex, the parent's address and the offset as
// one expression. Nothing when no address of the notebook says it.
std::optional<TableEntry> relativeTo(const TableEntry &parent, std::string_view offset)
{
    const std::string step = without0x(offset);
    const auto delta = hexTerm(step);
    TableEntry entry{parent.address, parent.offsets, {}};
    if (!parent.offsets.empty()) {
        const auto last = hexTerm(parent.offsets.back());
        const auto sum = last && delta ? sumOf(*last, delta->value, false) : std::nullopt;
        if (!sum)
            return std::nullopt;
        entry.offsets.back() = *sum;
        return entry;
    }
    if (delta && isHex(parent.address)) {
        const auto sum = sumOf(*hexTerm(parent.address), delta->value, false);
        if (!sum || sum->front() == '-')
            return std::nullopt;
        entry.address = *sum;
        return entry;
    }
    const std::size_t at = parent.address.find_last_of("+-");
    if (delta && at != std::string::npos && at > 0) {
        if (const auto last = hexTerm(std::string_view(parent.address).substr(at))) {
            if (const auto sum = sumOf(*last, delta->value, true)) {
                entry.address = parent.address.substr(0, at) + *sum;
                return entry;
            }
        }
    }
    entry.address = parent.address + step;
    return entry;
}

std::string trimmed(std::string_view s)
{
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(space) - first + 1));
}

std::string inQuotes(std::string_view text)
{
    return '"' + std::string(text) + '"';
}

std::string unquoted(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return std::string(text);
}

std::string textOf(pugi::xml_node node, const char *child)
{
    return node.child(child).text().get();
}

// Line numbers of byte offsets, without counting the line breaks again for
// every entry of a large table.
class LineIndex {
public:
    explicit LineIndex(std::string_view bytes)
    {
        for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1))
            m_breaks.push_back(at);
    }
    std::size_t lineAt(std::ptrdiff_t offset) const
    {
        if (offset < 0)
            return 0;
        return std::size_t(std::lower_bound(m_breaks.begin(), m_breaks.end(), std::size_t(offset)) - m_breaks.begin()) + 1;
    }

private:
    std::vector<std::size_t> m_breaks;
};

std::string nestedTooDeep()
{
    return "its elements are nested more than " + std::to_string(kMaxTableDepth)
           + " deep, deeper than any cheat table, and it is not read";
}

std::string declaresADocumentType()
{
    return "it declares a document type, which a cheat table never does, and is not read";
}

// What expat found reading a table through: whether it stopped at a nesting
// too deep or at a document type, and the first thing XML 1.0 forbids.
struct ReadThrough {
    bool tooDeep = false;
    bool doctype = false;
    std::optional<std::string> fault; // "line N: why"
};

// pugixml reads what XML 1.0 forbids (a reference to a control character or
// to NUL, which cuts the text, and more than one root element), so a table is
// first read through by expat, which refuses all of it. The nesting is counted
// on the way, so that a table too deep is refused before pugixml builds a tree
// of millions of elements, and expat stops at a document type before reading
// any entity it declares.
ReadThrough readThrough(std::string_view bytes)
{
    struct State {
        XML_Parser parser;
        std::size_t depth = 0;
        ReadThrough result;
    };
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                                        XML_ParserFree);
    if (!parser)
        throw InputError("there is no memory to read it");
    State state{parser.get(), 0, {}};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(
        parser.get(),
        [](void *data, const XML_Char *, const XML_Char **) {
            auto &s = *static_cast<State *>(data);
            if (++s.depth > kMaxTableDepth) {
                s.result.tooDeep = true;
                XML_StopParser(s.parser, XML_FALSE);
            }
        },
        [](void *data, const XML_Char *) { --static_cast<State *>(data)->depth; });
    XML_SetStartDoctypeDeclHandler(parser.get(), [](void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
        auto &s = *static_cast<State *>(data);
        s.result.doctype = true;
        XML_StopParser(s.parser, XML_FALSE);
    });
    std::size_t at = 0;
    do {
        // expat takes an int's worth at a time.
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 << 20);
        if (XML_Parse(parser.get(), bytes.data() + at, int(piece), at + piece == bytes.size()) != XML_STATUS_OK) {
            if (XML_GetErrorCode(parser.get()) != XML_ERROR_ABORTED) {
                state.result.fault = "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": "
                                     + XML_ErrorString(XML_GetErrorCode(parser.get()));
            }
            break;
        }
        at += piece;
    } while (at < bytes.size());
    return state.result;
}

bool hasDoctype(const pugi::xml_document &document)
{
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_doctype)
            return true;
    }
    return false;
}

// What a child whose address is relative can be relative to: its parent's
// entry, or why there is none.
struct Parent {
    std::optional<TableEntry> entry;
    std::string missing; // when there is no entry
};

// What import-ct lists of what it leaves out; the rest it counts.
constexpr std::size_t kListedLeftOut = 20;

// Far more steps than any pointer chain has; an entry with more is left out.
constexpr std::size_t kMaxOffsets = 64;

void collectEntries(pugi::xml_node entries, const Parent &parent, const LineIndex &lines, CheatTable &table)
{
    for (pugi::xml_node e : entries.children("CheatEntry")) {
        const std::string type = trimmed(textOf(e, "VariableType"));
        const std::string address = trimmed(textOf(e, "Address"));
        Parent self{std::nullopt, "which has no address"};
        if (type == "Auto Assembler Script" || e.child("AssemblerScript")) {
            ++table.scripts;
        } else if (!address.empty()) {
            CheatTable::Entry entry{{withoutTrailing0x(address), {}, unquoted(trimmed(textOf(e, "Description")))},
                                    lines.lineAt(e.offset_debug())};
            // The table lists the chain from its last step to its first. One
            // past the limit is kept, to tell such a chain by.
            std::vector<std::string> offsets;
            for (pugi::xml_node o : e.child("Offsets").children("Offset")) {
                if (offsets.size() > kMaxOffsets)
                    break;
                offsets.push_back(without0x(trimmed(o.text().get())));
            }
            std::reverse(offsets.begin(), offsets.end());
            if (address.front() == '+' || address.front() == '-') {
                const auto resolved = parent.entry ? relativeTo(*parent.entry, address) : std::nullopt;
                if (resolved)
                    entry.entry.address = resolved->address;
                entry.entry.offsets = resolved ? resolved->offsets : std::vector<std::string>();
                if (!parent.entry)
                    entry.unresolved = "is relative to its parent, " + parent.missing;
                else if (!resolved)
                    entry.unresolved = "is relative to its parent, whose address and this offset make no address of the notebook";
            }
            entry.entry.offsets.insert(entry.entry.offsets.end(), offsets.begin(), offsets.end());
            if (entry.unresolved.empty())
                self.entry = entry.entry;
            else
                self.missing = "whose address cannot be told";
            table.entries.push_back(std::move(entry));
        } else if (trimmed(textOf(e, "GroupHeader")) != "1") {
            ++table.withoutAddress;
        }
        collectEntries(e.child("CheatEntries"), self, lines, table);
    }
}

std::string described(const CheatTable::Entry &e)
{
    return "line " + std::to_string(e.line) + ": " + quotedText(e.entry.description) + " (" + shown(e.entry.address) + ")";
}

std::string counted(std::size_t n, const char *one, const char *more)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : more);
}

std::string tooLarge()
{
    return "it is larger than " + std::to_string(kMaxTableBytes / (1024 * 1024))
           + " MiB, more than any cheat table, and is not read";
}

} // namespace

CheatTable readCheatTable(std::string_view bytes)
{
    if (bytes.size() > kMaxTableBytes)
        throw InputError(tooLarge());
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (!codePointsOf(bytes) || bytes.find('\0') != std::string_view::npos)
        throw InputError("it is not UTF-8 text");

    const ReadThrough read = readThrough(bytes);
    if (read.tooDeep)
        throw InputError(nestedTooDeep());
    if (read.doctype)
        throw InputError(declaresADocumentType());

    pugi::xml_document document;
    // No entity of a document type is ever expanded; a table that declares
    // one is refused outright rather than read with its references left raw.
    const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!parsed)
        throw InputError("line " + std::to_string(LineIndex(bytes).lineAt(parsed.offset)) + ": " + parsed.description());
    // Where expat stopped at a fault before it, a document type pugixml read.
    if (hasDoctype(document))
        throw InputError(declaresADocumentType());
    // Read through without a fault, the table is nested no deeper than the
    // limit, which keeps the walk of its entries off a hostile depth.
    if (read.fault)
        throw InputError(*read.fault);
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "CheatTable")
        throw InputError("it is not a cheat table: its first element is <" + shown(root.name()) + ">");

    CheatTable table;
    collectEntries(root.child("CheatEntries"), Parent{std::nullopt, "which has no address"}, LineIndex(bytes), table);
    for (pugi::xml_node codes : root.children("CheatCodes"))
        table.cheatCodes += std::size_t(std::distance(codes.children("CodeEntry").begin(), codes.children("CodeEntry").end()));
    if (!trimmed(textOf(root, "LuaScript")).empty())
        ++table.scripts;
    // Lines end in LF, or in CR LF (written &#13; and LF) where a line holds an LF of its own.
    if (const pugi::xml_node comments = root.child("Comments")) {
        const std::string_view text = comments.text().get();
        table.commentLines = splitLines(text, text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n");
    }
    return table;
}

namespace {

// A table has no address for a signature line, which memory editors resolve
// only in scripts: such a line, or one begun as one, goes among its comments,
// and is taken back from them as a line.
bool keptAsComment(const AddressLine &line)
{
    return std::holds_alternative<SignatureBase>(line.base) || std::holds_alternative<BadSignature>(line.base);
}

} // namespace

std::size_t writeCheatTable(const Zapis &record, std::ostream &out)
{
    // XML has no way to carry it, so it is refused rather than dropped.
    if (record[Field::Ime].find(u'\0') != std::u16string_view::npos
        || record[Field::Komentar].find(u'\0') != std::u16string_view::npos)
        throw InputError("its name or addresses hold a NUL character (byte 0), which a cheat table cannot carry");
    // Nor has XML 1.0 a way to carry the other control characters but tab,
    // CR and LF, not even as references.
    const auto forbidden = [](std::string_view utf8) {
        const auto c = std::find_if(utf8.begin(), utf8.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n';
        });
        return c == utf8.end() ? std::string() : escapedText(std::string_view(&*c, 1), true);
    };
    const std::string notCarried = ", which a cheat table cannot carry";
    if (const std::string c = forbidden(toUtf8(record[Field::Ime])); !c.empty())
        throw InputError("its name holds the control character " + c + notCarried);
    std::size_t lineNumber = 0;
    for (const std::string &line : splitLines(toUtf8(textOf(record, Field::Komentar)), "\r\n")) {
        ++lineNumber;
        if (const std::string c = forbidden(line); !c.empty())
            throw InputError("line " + std::to_string(lineNumber) + " of its addresses holds the control character " + c + notCarried);
    }
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = document.append_child("CheatTable");
    root.append_attribute("CheatEngineTableVersion") = "45";

    int id = 0;
    auto addEntry = [&](pugi::xml_node parent, const std::string &description) {
        pugi::xml_node e = parent.append_child("CheatEntry");
        e.append_child("ID").text() = std::to_string(id++).c_str();
        e.append_child("Description").text() = inQuotes(description).c_str();
        return e;
    };
    pugi::xml_node group = addEntry(root.append_child("CheatEntries"), toUtf8(textOf(record, Field::Ime)));
    group.append_child("GroupHeader").text() = "1";

    pugi::xml_node children;
    std::vector<std::string> comments;
    std::size_t signatureComments = 0;
    const std::string addresses = toUtf8(textOf(record, Field::Komentar));
    lineNumber = 0;
    for (const std::string &line : splitLines(addresses, "\r\n")) {
        ++lineNumber;
        const auto entry = parseAddressLine(line);
        if (!entry || keptAsComment(*entry)) {
            signatureComments += entry ? 1 : 0;
            comments.push_back(line);
            continue;
        }
        // An entry is one line of the notebook, and a table's entry with a
        // line break in it is none.
        if (const std::size_t at = line.find_first_of("\r\n"); at != std::string::npos) {
            throw InputError("line " + std::to_string(lineNumber) + " of its addresses is an address entry holding a lone "
                             + (line[at] == '\r' ? "CR" : "LF") + ", which its entry in a cheat table would not give back");
        }
        if (!children)
            children = group.append_child("CheatEntries");
        pugi::xml_node e = addEntry(children, entry->description);
        e.append_child("VariableType").text() = "4 Bytes";
        e.append_child("Address").text() = entry->written.c_str();
        if (!entry->steps.empty()) {
            pugi::xml_node offsets = e.append_child("Offsets");
            for (auto o = entry->steps.rbegin(); o != entry->steps.rend(); ++o)
                offsets.append_child("Offset").text() = o->written.c_str();
        }
    }
    // Empty addresses are no line at all, so no empty comment either.
    if (!addresses.empty() && !comments.empty()) {
        // A line that holds an LF of its own is told from two lines by CR LF
        // between the lines.
        const bool lf = std::any_of(comments.begin(), comments.end(),
                                    [](const std::string &c) { return c.find('\n') != std::string::npos; });
        std::string text;
        for (std::size_t i = 0; i < comments.size(); ++i)
            text += (i ? (lf ? "\r\n" : "\n") : "") + comments[i];
        root.append_child("Comments").text() = text.c_str();
    }
    // A CR as it is would be read as LF, as XML reads line ends; pugixml
    // writes it as it is, so it is written as a reference. Only text can hold one.
    std::ostringstream xml;
    document.save(xml, "  ", pugi::format_default, pugi::encoding_utf8);
    std::string text = std::move(xml).str();
    for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at))
        text.replace(at, 1, "&#13;");
    out << text;
    return signatureComments;
}

TableImport recordFromTable(const CheatTable &table, std::string_view name, Zapis &record)
{
    const auto ime = inCodePage(name);
    if (!ime || ime->empty() || ime->size() > fieldInfo(Field::Ime).width) {
        throw InputError("the game's name " + quotedText(name) + " is not 1 to " + std::to_string(fieldInfo(Field::Ime).width)
                         + " characters of the notebook's code page (Windows-1252); give one with --name");
    }
    record.clear();
    record.assign(Field::Ime, *ime);

    TableImport result;
    std::u16string addresses;
    auto take = [&](const std::u16string &line) {
        const std::size_t length = addresses.size() + (addresses.empty() ? 0 : 2) + line.size();
        if (length > fieldInfo(Field::Komentar).width)
            return false;
        addresses += (addresses.empty() ? u"" : u"\r\n") + line;
        return true;
    };
    const std::string room = " does not fit in the " + std::to_string(fieldInfo(Field::Komentar).width) + " characters of the addresses";
    for (const CheatTable::Entry &e : table.entries) {
        if (e.entry.offsets.size() > kMaxOffsets) {
            result.leftOut.push_back(described(e) + " has more than " + std::to_string(kMaxOffsets)
                                     + " offsets, more than any pointer chain");
            continue;
        }
        const auto line = composeAddressLine(e.entry.address, e.entry.offsets, e.entry.description);
        const auto text = line ? inCodePage(line->text) : std::nullopt;
        if (!e.unresolved.empty())
            result.leftOut.push_back(described(e) + ' ' + e.unresolved);
        else if (!line)
            result.leftOut.push_back(described(e) + " cannot be written as one line of the addresses");
        else if (!text)
            result.leftOut.push_back(described(e) + " holds characters that Windows-1252 has not");
        else if (!take(*text))
            result.leftOut.push_back(described(e) + room);
        else
            ++result.addresses;
    }
    // Empty lines wait for the line after them: they are taken with it, or at
    // the end when no line was left out, and never stand in for a line that
    // did not fit.
    auto takeAfterEmptyLines = [&](std::size_t emptyLines, const std::u16string &line) {
        std::u16string joined = addresses;
        for (std::size_t k = 0; k <= emptyLines; ++k)
            joined += (joined.empty() ? u"" : u"\r\n") + (k == emptyLines ? line : u"");
        if (joined.size() > fieldInfo(Field::Komentar).width)
            return false;
        addresses = std::move(joined);
        result.commentLines += emptyLines + 1;
        return true;
    };
    std::size_t emptyLines = 0;
    bool leftOut = false;
    for (std::size_t i = 0; i < table.commentLines.size(); ++i) {
        const std::string label = "comments, line " + std::to_string(i + 1) + ": " + quotedText(table.commentLines[i]);
        const auto text = inCodePage(table.commentLines[i]);
        if (table.commentLines[i].empty()) {
            ++emptyLines;
            continue;
        }
        bool taken = false;
        // Such a line would come back from the record as an entry of its own.
        if (const auto line = parseAddressLine(table.commentLines[i]); line && !keptAsComment(*line))
            result.leftOut.push_back(label + " would read as an address entry");
        else if (!text)
            result.leftOut.push_back(label + " holds characters that Windows-1252 has not");
        else if (!takeAfterEmptyLines(emptyLines, *text) && !takeAfterEmptyLines(0, *text))
            result.leftOut.push_back(label + room);
        else
            taken = true;
        leftOut = leftOut || !taken;
        emptyLines = 0;
    }
    if (emptyLines > 0 && !leftOut && !takeAfterEmptyLines(emptyLines - 1, u""))
        result.leftOut.push_back("comments, line " + std::to_string(table.commentLines.size() - emptyLines + 1) + ": \"\"" + room);
    record.assign(Field::Komentar, addresses);
    return result;
}

std::string readTableFile(FileSystem &fs, const std::string &name)
{
    try {
        const auto file = fs.openShared(name);
        if (file->size() > kMaxTableBytes)
            throw InputError(name + ": " + tooLarge());
        std::string bytes(std::size_t(file->size()), '\0');
        bytes.resize(file->readAt(0, std::as_writable_bytes(std::span(bytes))));
        file->close();
        return bytes;
    } catch (const FileError &e) {
        throw InputError(name + ": " + e.reason());
    }
}

std::string readTableStream(std::istream &in, const std::string &name)
{
    std::string bytes;
    std::string piece(1 << 16, '\0');
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        bytes.append(piece.data(), std::size_t(in.gcount()));
        if (bytes.size() > kMaxTableBytes)
            throw InputError(shown(name) + ": " + tooLarge());
    }
    if (in.bad())
        throw InputError(name == "-" ? std::string("standard input could not be read") : shown(name) + ": could not be read");
    return bytes;
}

void importCheatTable(std::string_view bytes, const TableImportRequest &request,
                      const std::function<std::uint64_t(const Zapis &)> &write, std::ostream &summary,
                      std::ostream &err)
{
    CheatTable table;
    try {
        table = readCheatTable(bytes);
    } catch (const InputError &e) {
        throw InputError(request.table + ": " + e.what());
    }

    std::string name;
    if (request.name) {
        name = *request.name;
    } else {
        const std::u8string stem = std::filesystem::path(std::u8string(request.table.begin(), request.table.end())).stem().u8string();
        name.assign(stem.begin(), stem.end());
    }
    Zapis record;
    const TableImport imported = recordFromTable(table, name, record);
    // A table of hundreds of thousands of such entries would bury the terminal.
    const std::size_t listed = std::min(imported.leftOut.size(), kListedLeftOut);
    for (std::size_t i = 0; i < listed; ++i)
        err << "zrvtool: import-ct: " << shown(request.table) << ": " << imported.leftOut[i] << '\n';
    if (imported.leftOut.size() > listed) {
        err << "zrvtool: import-ct: " << shown(request.table) << ": ... and "
            << counted(imported.leftOut.size() - listed, "more entry or comment line", "more entries and comment lines")
            << " left out\n";
    }
    if (!imported.leftOut.empty() && !request.fit) {
        throw InputError(std::to_string(imported.leftOut.size()) + " of the table's entries and comment lines not taken, "
                         "so nothing is written; --fit keeps those that fit");
    }
    const std::uint64_t number = write(record);

    summary << shown(request.output) << ": record " << number << ' '
        << quotedText(toUtf8(textOf(record, Field::Ime))) << " from " << shown(request.table)
        << ": " << counted(imported.addresses, "address", "addresses") << ", "
        << counted(imported.commentLines, "comment line", "comment lines") << "; left out: "
        << counted(table.scripts, "script", "scripts") << ", " << counted(table.cheatCodes, "cheat code", "cheat codes")
        << ", " << counted(table.withoutAddress, "entry", "entries") << " without an address, "
        << imported.leftOut.size() << " that did not fit\n";
}

void exportCheatTable(RecordStream &records, std::optional<std::uint64_t> record,
                      const std::optional<std::string> &name, std::ostream &out, std::ostream &err)
{
    // Nothing goes out unless the whole table is written.
    const std::uint64_t n = chosenRecord(records, record, name);
    std::ostringstream table;
    std::size_t signatureComments = 0;
    try {
        signatureComments = writeCheatTable(Zapis::fromBytes(records.at(n)), table);
    } catch (const InputError &e) {
        throw InputError("record " + std::to_string(n) + ": " + e.what());
    }
    out << table.str();
    if (signatureComments > 0) {
        err << "zrvtool: export: record " << n << ": "
            << counted(signatureComments, "signature line kept as a comment", "signature lines kept as comments")
            << ": memory editors resolve signatures only in scripts\n";
    }
}

} // namespace zrv::tool
