#include "cheattable.h"

#include "inputerror.h"
#include "matching.h"
#include "messages.h"
#include "recordstream.h"
#include "utf8.h"

#include "codepage.h"
#include "osfile.h"
#include "textops.h"
#include "zapis.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace zrv::tool {

namespace {

// A field's text without the blanks that fill it out on the right; leading
// blanks are text and stay.
std::u16string_view textOf(const Zapis &record, Field field)
{
    const std::u16string_view text = record[field];
    const auto last = text.find_last_not_of(u' ');
    return last == std::u16string_view::npos ? std::u16string_view() : text.substr(0, last + 1);
}

constexpr std::string_view kBlanks = " \t";

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isHex(std::string_view s, std::size_t maxDigits = 16)
{
    return !s.empty() && s.size() <= maxDigits && std::all_of(s.begin(), s.end(), isHexDigit);
}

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
    return s.find('.') != std::string_view::npos && s.front() != '.' && s.back() != '.'
           && std::all_of(s.begin(), s.end(), [](char c) {
                  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
                         || c == '-' || c == '.';
              });
}

// An expression that reads memory, [base]+10, with its brackets balanced.
bool isExpression(std::string_view s)
{
    if (s.find('[') == std::string_view::npos || s.find_first_of("+-") == std::string_view::npos
        || s.find('"') != std::string_view::npos)
        return false;
    int depth = 0;
    for (char c : s) {
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (depth < 0)
            return false;
    }
    return depth == 0;
}

struct ScannedAddress {
    std::size_t length;  // of the line it takes
    std::string address; // as the table writes it
};

std::optional<ScannedAddress> scanAddress(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    if (line.front() == '{') {
        const std::size_t close = line.find('}');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        return ScannedAddress{close + 1, std::string(line.substr(1, close - 1))};
    }
    if (line.front() == '"') {
        // A quoted module may hold blanks: "My Game.exe"+1F0.
        const std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos || close == 1 || close + 1 >= line.size() || line[close + 1] != '+')
            return std::nullopt;
        const std::size_t end = std::min(line.find_first_of(kBlanks, close), line.size());
        if (end == close + 2)
            return std::nullopt;
        return ScannedAddress{end, std::string(line.substr(0, end))};
    }
    const std::size_t end = std::min(line.find_first_of(kBlanks), line.size());
    const std::string_view word = line.substr(0, end);
    if (hasPrefix0x(word) && isHex(word.substr(2)))
        return ScannedAddress{end, std::string(word.substr(2))};
    if (isBareAddress(word))
        return ScannedAddress{end, std::string(word)};
    const std::size_t plus = word.find('+');
    if (plus != std::string_view::npos && plus + 1 < word.size() && isModuleName(word.substr(0, plus)))
        return ScannedAddress{end, '"' + std::string(word.substr(0, plus)) + '"' + std::string(word.substr(plus))};
    if (isExpression(word))
        return ScannedAddress{end, std::string(word)};
    return std::nullopt;
}

// An offset of a chain: hex, maybe negative, maybe led by 0x, which the table leaves out.
std::optional<std::string> scanOffset(std::string_view word)
{
    std::string sign;
    if (!word.empty() && word.front() == '-') {
        sign = "-";
        word.remove_prefix(1);
    }
    if (hasPrefix0x(word))
        word.remove_prefix(2);
    if (!isHex(word))
        return std::nullopt;
    return sign + std::string(word);
}

std::string trimmed(std::string_view s)
{
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(space) - first + 1));
}

// "game.exe"+1F0 and game.exe+1F0 are one address.
std::string withoutModuleQuotes(std::string_view address)
{
    if (address.size() > 2 && address.front() == '"') {
        const std::size_t close = address.find('"', 1);
        if (close != std::string_view::npos && close + 1 < address.size() && address[close + 1] == '+')
            return std::string(address.substr(1, close - 1)) + std::string(address.substr(close + 1));
    }
    return std::string(address);
}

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

// The deepest element nesting of the document, walked without recursion so
// that a hostile depth cannot exhaust the stack.
std::size_t depthOf(const pugi::xml_document &document)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_element)
            deepest = std::max(deepest, depth + 1);
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (node == document)
                return deepest;
            --depth;
        }
        if (node)
            node = node.next_sibling();
    }
    return deepest;
}

bool hasDoctype(const pugi::xml_document &document)
{
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_doctype)
            return true;
    }
    return false;
}

// Far more steps than any pointer chain has; an entry with more is left out.
constexpr std::size_t kMaxOffsets = 64;

void collectEntries(pugi::xml_node entries, const LineIndex &lines, CheatTable &table)
{
    for (pugi::xml_node e : entries.children("CheatEntry")) {
        const std::string type = trimmed(textOf(e, "VariableType"));
        const std::string address = trimmed(textOf(e, "Address"));
        if (type == "Auto Assembler Script" || e.child("AssemblerScript")) {
            ++table.scripts;
        } else if (!address.empty()) {
            CheatTable::Entry entry{{address, {}, unquoted(trimmed(textOf(e, "Description")))},
                                    lines.lineAt(e.offset_debug())};
            // The table lists the chain from its last step to its first. One
            // past the limit is kept, to tell such a chain by.
            for (pugi::xml_node o : e.child("Offsets").children("Offset")) {
                if (entry.entry.offsets.size() > kMaxOffsets)
                    break;
                entry.entry.offsets.push_back(trimmed(o.text().get()));
            }
            std::reverse(entry.entry.offsets.begin(), entry.entry.offsets.end());
            table.entries.push_back(std::move(entry));
        } else if (trimmed(textOf(e, "GroupHeader")) != "1") {
            ++table.withoutAddress;
        }
        collectEntries(e.child("CheatEntries"), lines, table);
    }
}

// Text of the program's code page, or nothing when a character has no byte there.
std::optional<std::u16string> inCodePage(std::string_view utf8)
{
    const auto points = codePointsOf(utf8);
    if (!points)
        return std::nullopt;
    std::u16string text;
    for (char32_t c : *points) {
        if (c > 0xFFFF || !isAnsiRepresentable(char16_t(c)))
            return std::nullopt;
        text.push_back(char16_t(c));
    }
    return text;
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

std::optional<TableEntry> parseAddressLine(std::string_view line)
{
    const auto address = scanAddress(line);
    if (!address || (address->length < line.size() && kBlanks.find(line[address->length]) == std::string_view::npos))
        return std::nullopt;
    TableEntry entry{address->address, {}, {}};
    std::size_t at = address->length;
    for (;;) {
        const std::size_t arrow = line.find_first_not_of(kBlanks, at);
        if (arrow == std::string_view::npos || line.substr(arrow, 2) != "->")
            break;
        const std::size_t word = line.find_first_not_of(kBlanks, arrow + 2);
        if (word == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(kBlanks, word), line.size());
        const auto offset = scanOffset(line.substr(word, end - word));
        if (!offset)
            break;
        entry.offsets.push_back(*offset);
        at = end;
    }
    if (at < line.size())
        ++at; // the one blank before the description
    entry.description = std::string(line.substr(at));
    return entry;
}

std::optional<std::string> addressLine(const TableEntry &entry)
{
    if (entry.address.empty())
        return std::nullopt;
    std::string address = entry.address;
    if (isHex(address) && !isBareAddress(address)) {
        address = "0x" + address;
    } else {
        // A module comes in quotes, as the export writes it, so that the
        // record holds what it will give out.
        const auto scanned = scanAddress(address);
        if (scanned && scanned->length == address.size()
            && withoutModuleQuotes(scanned->address) == withoutModuleQuotes(address))
            address = scanned->address;
        else
            address = '{' + address + '}';
    }
    std::string line = address;
    for (const std::string &offset : entry.offsets)
        line += " -> " + offset;
    if (!entry.description.empty())
        line += ' ' + entry.description;
    // Whatever the line would not give back as it is (a line break, a brace
    // in the address, a description that reads as a step of the chain) is not
    // written.
    const auto back = parseAddressLine(line);
    if (line.find_first_of("\r\n") != std::string::npos || !back
        || withoutModuleQuotes(back->address) != withoutModuleQuotes(entry.address) || back->offsets != entry.offsets
        || back->description != entry.description)
        return std::nullopt;
    return line;
}

CheatTable readCheatTable(std::string_view bytes)
{
    if (bytes.size() > kMaxTableBytes)
        throw InputError(tooLarge());
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (!codePointsOf(bytes) || bytes.find('\0') != std::string_view::npos)
        throw InputError("it is not UTF-8 text");

    pugi::xml_document document;
    // No entity of a document type is ever expanded; a table that declares
    // one is refused outright rather than read with its references left raw.
    const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!parsed)
        throw InputError("line " + std::to_string(LineIndex(bytes).lineAt(parsed.offset)) + ": " + parsed.description());
    if (hasDoctype(document))
        throw InputError("it declares a document type, which a cheat table never does, and is not read");
    if (depthOf(document) > kMaxTableDepth) {
        throw InputError("its elements are nested more than " + std::to_string(kMaxTableDepth)
                         + " deep, deeper than any cheat table, and it is not read");
    }
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "CheatTable")
        throw InputError("it is not a cheat table: its first element is <" + std::string(root.name()) + ">");

    CheatTable table;
    collectEntries(root.child("CheatEntries"), LineIndex(bytes), table);
    for (pugi::xml_node codes : root.children("CheatCodes"))
        table.cheatCodes += std::size_t(std::distance(codes.children("CodeEntry").begin(), codes.children("CodeEntry").end()));
    if (!trimmed(textOf(root, "LuaScript")).empty())
        ++table.scripts;
    if (const pugi::xml_node comments = root.child("Comments"))
        table.commentLines = splitLines(comments.text().get(), "\n");
    return table;
}

void writeCheatTable(const Zapis &record, std::ostream &out)
{
    // XML has no way to carry it, so it is refused rather than dropped.
    if (record[Field::Ime].find(u'\0') != std::u16string_view::npos
        || record[Field::Komentar].find(u'\0') != std::u16string_view::npos)
        throw InputError("its name or addresses hold a NUL character (byte 0), which a cheat table cannot carry");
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
    const std::string addresses = toUtf8(textOf(record, Field::Komentar));
    for (const std::string &line : splitLines(addresses, "\r\n")) {
        const auto entry = parseAddressLine(line);
        if (!entry) {
            comments.push_back(line);
            continue;
        }
        if (!children)
            children = group.append_child("CheatEntries");
        pugi::xml_node e = addEntry(children, entry->description);
        e.append_child("VariableType").text() = "4 Bytes";
        e.append_child("Address").text() = entry->address.c_str();
        if (!entry->offsets.empty()) {
            pugi::xml_node offsets = e.append_child("Offsets");
            for (auto o = entry->offsets.rbegin(); o != entry->offsets.rend(); ++o)
                offsets.append_child("Offset").text() = o->c_str();
        }
    }
    // Empty addresses are no line at all, so no empty comment either.
    if (!addresses.empty() && !comments.empty()) {
        std::string text;
        for (std::size_t i = 0; i < comments.size(); ++i)
            text += (i ? "\n" : "") + comments[i];
        root.append_child("Comments").text() = text.c_str();
    }
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
}

TableImport recordFromTable(const CheatTable &table, std::string_view name, Zapis &record)
{
    const auto ime = inCodePage(name);
    if (!ime || ime->empty() || ime->size() > fieldInfo(Field::Ime).width) {
        throw InputError("the game's name " + inQuotes(name) + " is not 1 to " + std::to_string(fieldInfo(Field::Ime).width)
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
        const auto line = addressLine(e.entry);
        const auto text = line ? inCodePage(*line) : std::nullopt;
        if (!line)
            result.leftOut.push_back(described(e) + " cannot be written as one line of the addresses");
        else if (!text)
            result.leftOut.push_back(described(e) + " holds characters that Windows-1252 has not");
        else if (!take(*text))
            result.leftOut.push_back(described(e) + room);
        else
            ++result.addresses;
    }
    for (std::size_t i = 0; i < table.commentLines.size(); ++i) {
        const std::string label = "comments, line " + std::to_string(i + 1) + ": " + quotedText(table.commentLines[i]);
        const auto text = inCodePage(table.commentLines[i]);
        // Such a line would come back from the record as an entry of its own.
        if (parseAddressLine(table.commentLines[i]))
            result.leftOut.push_back(label + " would read as an address entry");
        else if (!text)
            result.leftOut.push_back(label + " holds characters that Windows-1252 has not");
        else if (!take(*text))
            result.leftOut.push_back(label + room);
        else
            ++result.commentLines;
    }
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

std::string readTableStream(std::istream &in)
{
    std::string bytes;
    std::string piece(1 << 16, '\0');
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        bytes.append(piece.data(), std::size_t(in.gcount()));
        if (bytes.size() > kMaxTableBytes)
            throw InputError("-: " + tooLarge());
    }
    if (in.bad())
        throw InputError("standard input could not be read");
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
    for (const std::string &left : imported.leftOut)
        err << "zrvtool: import-ct: " << shown(request.table) << ": " << left << '\n';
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
                      const std::optional<std::string> &name, std::ostream &out)
{
    // Nothing goes out unless the whole table is written.
    auto writeRecord = [&](std::uint64_t n) {
        std::ostringstream table;
        try {
            writeCheatTable(Zapis::fromBytes(records.at(n)), table);
        } catch (const InputError &e) {
            throw InputError("record " + std::to_string(n) + ": " + e.what());
        }
        out << table.str();
    };
    if (record) {
        if (*record < 1 || *record > records.count()) {
            throw InputError("there is no record " + std::to_string(*record) + "; the file holds "
                             + std::to_string(records.count()));
        }
        writeRecord(*record);
        return;
    }
    Zapis wanted;
    const auto text = inCodePage(name.value_or(""));
    wanted.assign(Field::Ime, text.value_or(u""));
    const std::u16string key = nameKey(wanted);
    std::vector<std::uint64_t> found;
    std::uint64_t n = 0;
    while (const RecordBytes *bytes = records.next()) {
        ++n;
        if (text && nameKey(Zapis::fromBytes(*bytes)) == key)
            found.push_back(n);
    }
    if (found.empty())
        throw InputError("no record is named " + inQuotes(name.value_or("")));
    if (found.size() > 1) {
        std::string numbers;
        for (std::uint64_t f : found)
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(f);
        throw InputError("records " + numbers + " are all named " + inQuotes(*name) + "; choose one with --record");
    }
    writeRecord(found.front());
}

} // namespace zrv::tool
