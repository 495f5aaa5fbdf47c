/*
 * Turns a data file's records into UTF-8 for standard output: an aligned listing, JSON, CSV or
 * labelled text. Three tables, each built at its first use, hold the finished form of every byte,
 * so a field is written by looking its bytes up. The writers pull records from the stream with
 * next, cut the fields out as views and put the pieces in an Output, which gathers them in one
 * buffer. They call reserveRecord before each record, which the unchecked puts rely on, and
 * writeList and writeExport end with the flush that sends the rest.
 */
#include "exports.h"

#include "escaping.h"

#include "recordstream.h"
#include "utf8.h"

#include "codepage.h"
#include "textops.h"
#include "zapis.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace zrv::tool {

namespace {

// A byte's character as one of the outputs writes it: at most 6 bytes.
struct Encoded {
    char bytes[8];
    unsigned char size;
    unsigned char width; // characters on screen
};

using ByteTable = std::array<Encoded, 256>;

Encoded encoded(std::string_view text, std::size_t width)
{
    Encoded e{};
    std::memcpy(e.bytes, text.data(), text.size());
    e.size = static_cast<unsigned char>(text.size());
    e.width = static_cast<unsigned char>(width);
    return e;
}

std::string utf8Of(unsigned char byte)
{
    const std::byte b{byte};
    char16_t c = 0;
    decodeAnsi(std::span(&b, 1), std::span(&c, 1));
    return toUtf8(std::u16string_view(&c, 1));
}

// UTF-8 as it is, for CSV.
const ByteTable &plainTable()
{
    static const ByteTable table = [] {
        ByteTable t;
        for (int b = 0; b < 256; ++b)
            t[b] = encoded(utf8Of(static_cast<unsigned char>(b)), 1);
        return t;
    }();
    return table;
}

// As a JSON string holds it, escaped exactly as the JSON library writes it.
const ByteTable &jsonTable()
{
    static const ByteTable table = [] {
        ByteTable t;
        for (int b = 0; b < 256; ++b) {
            // The dump comes with its quotes, which the next line cuts off: a quote mark is dumped
            // as the four characters "\"" and kept as the two \".
            const std::string quoted = nlohmann::json(utf8Of(static_cast<unsigned char>(b))).dump();
            t[b] = encoded(std::string_view(quoted).substr(1, quoted.size() - 2), 1);
        }
        return t;
    }();
    return table;
}

// For reading on a terminal: escaped as every text from outside is in the
// tool's messages, and the backslash too, so that a field can neither break
// a line nor send the terminal a command, and reads back unambiguously.
const ByteTable &visibleTable()
{
    static const ByteTable table = [] {
        ByteTable t;
        for (int b = 0; b < 256; ++b) {
            const std::string text = utf8Of(static_cast<unsigned char>(b));
            const std::string escaped = escapedText(text, true);
            // An escape is plain ASCII, so its width is its length, while a character left as it
            // is takes one column however many bytes it has: a line feed counts 2 for \n, é counts
            // 1 for its two bytes.
            t[b] = escaped == text ? encoded(text, 1) : encoded(escaped, escaped.size());
        }
        return t;
    }();
    return table;
}

using Bytes = std::basic_string_view<unsigned char>;

// Gives a view into the record, not a copy, so it must not outlive the record's bytes.
Bytes fieldOf(const RecordBytes &record, Field field)
{
    return Bytes(reinterpret_cast<const unsigned char *>(record.data()) + fieldInfo(field).offset,
                 fieldInfo(field).width);
}

// The text export's label of a field: its key with a capital.
std::string labelOf(const FieldInfo &f)
{
    std::string label = f.key;
    label[0] = char(label[0] - 'a' + 'A');
    return label;
}

Bytes trimmed(Bytes field)
{
    const auto first = field.find_first_not_of(' ');
    // A field of blanks alone must be caught here, since substr throws when told to start at npos.
    return first == Bytes::npos ? Bytes() : withoutFillingBlanks(field.substr(first));
}

Bytes firstLine(Bytes text)
{
    // npos is the largest size, so min picks the only break there is, and with none substr keeps
    // the whole text.
    return text.substr(0, std::min(text.find('\r'), text.find('\n')));
}

std::size_t widthOf(Bytes text, const ByteTable &table)
{
    std::size_t width = 0;
    for (unsigned char b : text)
        width += table[b].width;
    return width;
}

// Collects the output and hands it to the stream in large pieces.
class Output {
public:
    explicit Output(std::ostream &out) : m_out(out), m_buffer(kSize + kRoom, '\0') {}
    // Writes nothing, so whoever makes an Output must call flush before it goes.
    ~Output() = default;

    // Room for one record's text in any format, however it is escaped.
    void reserveRecord()
    {
        // After this at most kSize bytes are in use, so at least kRoom are free for the record.
        if (m_used > kSize)
            flush();
    }

    void put(std::string_view text)
    {
        if (m_used + text.size() > m_buffer.size())
            flush();
        if (text.size() > m_buffer.size()) {
            m_out.write(text.data(), std::streamsize(text.size()));
            return;
        }
        std::memcpy(m_buffer.data() + m_used, text.data(), text.size());
        m_used += text.size();
    }
    void put(char c) { m_buffer[m_used++] = c; }

    void put(Bytes text, const ByteTable &table)
    {
        char *at = m_buffer.data() + m_used;
        for (unsigned char b : text) {
            // A copy of fixed length, whatever the character's size; the next character overwrites
            // the surplus.
            std::memcpy(at, table[b].bytes, sizeof table[b].bytes);
            at += table[b].size;
        }
        m_used = std::size_t(at - m_buffer.data());
    }

    void flush()
    {
        m_out.write(m_buffer.data(), std::streamsize(m_used));
        m_used = 0;
    }

private:
    static constexpr std::size_t kSize = 1 << 16;
    // A record's four fields escaped at 6 bytes a byte, its labels and the
    // copy width of the last character.
    static constexpr std::size_t kRoom = 8 * Zapis::Size + 512;

    std::ostream &m_out;
    std::string m_buffer;
    std::size_t m_used = 0;
};

void writeJson(RecordStream &records, Output &out)
{
    const ByteTable &table = jsonTable();
    // Needed before the loop: a record learns from it whether a comma follows and whether it is
    // the last, the only one that can be partial.
    const std::uint64_t count = records.count();
    if (count == 0) {
        out.put("[]\n");
        return;
    }
    out.put("[\n");
    std::uint64_t number = 0;
    while (const RecordBytes *record = records.next()) {
        ++number;
        out.reserveRecord();
        for (const FieldInfo &f : kFields) {
            // Compared by address: the first field opens the object, each later one first closes
            // the value before it. The last value's quote is closed after the loop.
            out.put(&f != &kFields.front() ? "\",\"" : "  {\"");
            out.put(f.key);
            out.put("\":\"");
            out.put(withoutFillingBlanks(fieldOf(*record, f.field)), table);
        }
        out.put('"');
        if (number == count && records.lastLength() < Zapis::Size) {
            out.put(",\"length\":");
            out.put(std::to_string(records.lastLength()));
        }
        out.put(number < count ? "},\n" : "}\n");
    }
    out.put("]\n");
}

void writeCsvField(Bytes text, bool guard, Output &out)
{
    // OWASP's list of what makes a spreadsheet cell a formula.
    const bool formula = guard && !text.empty() && Bytes(reinterpret_cast<const unsigned char *>("=+-@\t\r"), 6).find(text[0]) != Bytes::npos;
    if (!formula && text.find_first_of(reinterpret_cast<const unsigned char *>(",\"\r\n"), 0, 4) == Bytes::npos) {
        out.put(text, plainTable());
        return;
    }
    out.put(formula ? "\"'" : "\"");
    // Copies up to each quote and doubles it. For a"b, the first round writes a and two quotes and
    // goes on at 2; the second finds no more, writes b and sets at to 4, past the size of 3, which
    // ends the loop.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t quote = std::min(text.find('"', at), text.size());
        out.put(text.substr(at, quote - at), plainTable());
        if (quote < text.size())
            out.put("\"\"");
        at = quote + 1;
    }
    out.put('"');
}

void writeCsv(RecordStream &records, bool guard, bool marked, Output &out)
{
    if (marked)
        out.put("\xEF\xBB\xBF");
    for (const FieldInfo &f : kFields) {
        out.put(&f != &kFields.front() ? "," : "");
        out.put(f.key);
    }
    out.put("\r\n");
    while (const RecordBytes *record = records.next()) {
        out.reserveRecord();
        for (const FieldInfo &f : kFields) {
            if (&f != &kFields.front())
                out.put(',');
            writeCsvField(withoutFillingBlanks(fieldOf(*record, f.field)), guard, out);
        }
        out.put("\r\n");
    }
}

void writeText(RecordStream &records, Output &out)
{
    const ByteTable &table = visibleTable();
    const std::uint64_t count = records.count();
    std::uint64_t number = 0;
    while (const RecordBytes *record = records.next()) {
        ++number;
        out.reserveRecord();
        out.put((number > 1 ? "\nRecord " : "Record ") + std::to_string(number) + " of " + std::to_string(count));
        if (number == count && records.lastLength() < Zapis::Size) {
            out.put(" (partial: the file holds " + std::to_string(records.lastLength()) + " of its "
                    + std::to_string(Zapis::Size) + " bytes)");
        }
        out.put('\n');
        for (const FieldInfo &f : kFields) {
            const Bytes text = withoutFillingBlanks(fieldOf(*record, f.field));
            out.put(labelOf(f));
            out.put(text.empty() ? ":" : ": ");
            out.put(text, table);
            out.put('\n');
        }
    }
}

} // namespace

void writeList(RecordStream &records, std::ostream &stream, const std::function<bool(const RecordBytes &)> &keep)
{
    const ByteTable &table = visibleTable();
    std::size_t nameWidth = 0;
    // The names shown set the column's width.
    while (const RecordBytes *record = records.next()) {
        // keep is asked about each record in both passes and must answer alike: a name let through
        // only the second time could be wider than nameWidth, and the unsigned subtraction below
        // would wrap.
        if (!keep || keep(*record))
            nameWidth = std::max(nameWidth, widthOf(trimmed(fieldOf(*record, Field::Ime)), table));
    }
    records.rewind();

    Output out(stream);
    // Taken from the whole file's count, not from the records kept: with 120 records, number 7
    // gets two blanks before it.
    const std::size_t numberWidth = std::to_string(records.count()).size();
    std::uint64_t number = 0;
    while (const RecordBytes *record = records.next()) {
        ++number;
        if (keep && !keep(*record))
            continue;
        out.reserveRecord();
        const std::string shown = std::to_string(number);
        out.put(std::string(numberWidth - shown.size(), ' ') + shown + "  ");
        const Bytes name = trimmed(fieldOf(*record, Field::Ime));
        // Cut first and trimmed after, so blanks before the line's end go too. Addresses that
        // begin with a line break give an empty text, and the record then shows its name alone.
        const Bytes addresses = trimmed(firstLine(fieldOf(*record, Field::Komentar)));
        out.put(name, table);
        if (!addresses.empty()) {
            // Pads by width on screen, not by bytes: with nameWidth 10, a name 4 wide is followed
            // by 8 blanks.
            out.put(std::string(nameWidth - widthOf(name, table) + 2, ' '));
            out.put(addresses, table);
        }
        out.put('\n');
    }
    out.flush();
}

void writeExport(RecordStream &records, ExportFormat format, const ExportOptions &options, std::ostream &stream)
{
    Output out(stream);
    switch (format) {
    case ExportFormat::Json: writeJson(records, out); break;
    case ExportFormat::Csv: writeCsv(records, !options.exactCsv, options.csvByteOrderMark, out); break;
    case ExportFormat::Text: writeText(records, out); break;
    }
    out.flush();
}

} // namespace zrv::tool
