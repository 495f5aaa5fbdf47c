/*
 * Reads a JSON list of records and writes them to a new data file while it is being parsed,
 * without building the document in memory. CountedInput feeds the parser in pieces and counts
 * them; the parser reports each value, key and bracket to Importer, which fills one record and
 * writes it when its object ends. Both share a Progress, by which CountedInput stops a value that
 * runs on too long. m_depth, m_slot and m_seen tell Importer what may come next, and whatever does
 * not fit ends the import with an InputError.
 */
#include "jsonimport.h"

#include "inputerror.h"
#include "utf8.h"

#include "codepage.h"
#include "zapis.h"
#include "osfile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <istream>
#include <streambuf>
#include <optional>
#include <string>

namespace zrv::tool {

namespace {

constexpr const char *kLengthKey = "length";
constexpr std::size_t kLengthSlot = kFields.size(); // after the four fields

std::string codePointName(char32_t c)
{
    // Room for U+ and eight hex digits; small code points are padded to four, so a tab reads
    // U+0009.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(c));
    return buffer;
}

[[noreturn]] void refuse(std::uint64_t record, const std::string &what)
{
    throw InputError("record " + std::to_string(record) + ": " + what);
}

[[noreturn]] void refuse(std::uint64_t record, const char *field, const std::string &what)
{
    refuse(record, "field \"" + std::string(field) + "\": " + what);
}

std::u16string fieldText(std::uint64_t record, const char *key, const std::string &utf8, std::size_t width)
{
    // The parser takes only well-formed UTF-8, so this always has a value.
    const std::u32string points = codePointsOf(utf8).value();
    std::u16string text = codePageText(points);
    // A result shorter than the input points at the first character the code page lacks: for a, b
    // and U+2192 the text has 2 units, and character 3 is named. This comes before the width, so
    // an overlong text with such a character is refused for the character.
    if (const std::size_t i = text.size(); i < points.size()) {
        refuse(record, key,
               "character " + std::to_string(i + 1) + ", " + codePointName(points[i]) + ", cannot be stored in Windows-1252");
    }
    if (text.size() > width) {
        refuse(record, key,
               std::to_string(text.size()) + " characters, more than the " + std::to_string(width) + " the field holds");
    }
    return text;
}

// How far the parser has read, and where the last value it reported ended:
// the parser holds a value whole until its end, so a value that does not end
// within a field's reach is refused before it can take up the memory.
struct Progress {
    // Checked only when a new piece is needed, so the limit is not exact: 64 full pieces of 16384
    // bytes make 1048576, which is not over it, and a 65th is still read before the next call
    // refuses. Blanks between values count too.
    static constexpr std::uint64_t kLongestValue = 1 << 20;
    std::uint64_t read = 0;
    std::uint64_t lastValue = 0;
    std::uint64_t record = 0;

    // Called first in every event but parse_error, so a long list of short values never reaches
    // the limit.
    void mark() { lastValue = read; }
};

// The JSON as the parser reads it, a piece at a time, counted.
class CountedInput : public std::streambuf {
public:
    CountedInput(std::istream &in, Progress &progress) : m_in(*in.rdbuf()), m_progress(progress) {}

protected:
    int_type underflow() override
    {
        if (m_progress.read - m_progress.lastValue > Progress::kLongestValue) {
            const std::string what = "a value of more than " + std::to_string(Progress::kLongestValue)
                                     + " bytes, far more than any field holds";
            // 0 means that no record has begun, so there is no number to name.
            if (m_progress.record == 0)
                throw InputError(what);
            refuse(m_progress.record, what);
        }
        const std::streamsize got = m_in.sgetn(m_buffer.data(), std::streamsize(m_buffer.size()));
        m_progress.read += std::uint64_t(std::max<std::streamsize>(got, 0));
        if (got <= 0)
            return traits_type::eof();
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
        return traits_type::to_int_type(m_buffer.front());
    }

private:
    std::streambuf &m_in;
    Progress &m_progress;
    std::array<char, 1 << 14> m_buffer;
};

const char *keyName(std::size_t slot)
{
    return slot == kLengthSlot ? kLengthKey : kFields[slot].key;
}

// The parser's events, turned into records as each object ends. Only the
// record being read and a partial one waiting to be the last are held.
class Importer : public nlohmann::json_sax<nlohmann::json> {
public:
    Importer(NewFile &file, Progress &progress) : m_file(file), m_progress(progress) {}

    std::uint64_t count() const { return m_number; }

    bool null() override
    {
        m_progress.mark();
        return value("null");
    }
    bool boolean(bool) override
    {
        m_progress.mark();
        return value("true or false");
    }
    bool number_integer(number_integer_t) override
    {
        // The parser reports negative whole numbers here, so a length of -1 ends up refused by
        // value.
        m_progress.mark();
        return value("a number");
    }
    bool number_unsigned(number_unsigned_t n) override
    {
        m_progress.mark();
        // The range is checked when the record ends. 12.0, or a number too large for 64 bits,
        // arrives in number_float and is refused there.
        if (m_depth == 2 && m_slot == kLengthSlot) {
            m_length = n;
            return true;
        }
        return value("a number");
    }
    bool number_float(number_float_t, const string_t &) override
    {
        m_progress.mark();
        return value("a number");
    }
    bool binary(binary_t &) override
    {
        m_progress.mark();
        return value("binary data");
    }

    bool string(string_t &text) override
    {
        m_progress.mark();
        if (m_depth == 2 && m_slot < kFields.size()) {
            const FieldInfo &f = kFields[m_slot];
            m_record.assign(f.field, fieldText(m_number, f.key, text, f.width));
            return true;
        }
        return value("text");
    }

    bool start_object(std::size_t) override
    {
        m_progress.mark();
        // At depth 0 the list must come first, and at depth 2 no field holds an object.
        if (m_depth != 1)
            return value("an object");
        beginRecord();
        m_depth = 2;
        return true;
    }

    bool key(string_t &key) override
    {
        m_progress.mark();
        std::size_t slot = 0;
        while (slot <= kLengthSlot && key != keyName(slot))
            ++slot;
        if (slot > kLengthSlot)
            refuse(m_number, key.c_str(), "not a field of a record (name, description, value, addresses or length)");
        // The parser passes repeated keys on, and a second value would otherwise replace the first
        // unnoticed.
        if (m_seen[slot])
            refuse(m_number, key.c_str(), "given more than once");
        m_seen[slot] = true;
        m_slot = slot;
        return true;
    }

    bool end_object() override
    {
        m_progress.mark();
        m_depth = 1;
        endRecord();
        return true;
    }

    bool start_array(std::size_t) override
    {
        m_progress.mark();
        if (m_depth != 0)
            return value("a list");
        m_depth = 1;
        return true;
    }

    bool end_array() override
    {
        m_progress.mark();
        m_depth = 0;
        // Only now is it known that the partial record was the last; just its own bytes are
        // written, without the filling.
        if (m_partial)
            m_file.write(std::span(m_partial->data(), m_partialLength));
        m_partial.reset();
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        std::string message = e.what();
        // Drops the library's "[json.exception.parse_error.101] " tag.
        if (const auto close = message.find("] "); message.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
            message.erase(0, close + 2);
        throw InputError("not valid JSON: " + message);
    }

private:
    // A value where the layout has none of its kind.
    bool value(const char *what)
    {
        // Every branch from here on throws, so no caller gets a result; the bool only suits the
        // handlers' return statements.
        if (m_depth == 0)
            throw InputError("expected a list of records in [ ] at the top, as export writes it");
        if (m_depth == 1) {
            // Counts the misplaced value as a record, so that the message gives its place in the
            // list.
            beginRecord();
            refuse(m_number, "expected an object with the fields name, description, value and addresses");
        }
        if (m_slot == kLengthSlot)
            refuse(m_number, kLengthKey, "expected a whole number of bytes from 1 to " + std::to_string(Zapis::Size));
        refuse(m_number, kFields[m_slot].key, std::string("expected text in quotes, not ") + what);
    }

    void beginRecord()
    {
        // Comes before the number is raised, so the message names the partial record, not the one
        // after it.
        if (m_partial)
            refuse(m_number, kLengthKey, "only the last record can be partial");
        m_progress.record = ++m_number;
        m_record.clear();
        // Without this a later record could leave out a field and pass on what an earlier one
        // gave.
        m_seen.fill(false);
        m_length.reset();
    }

    void endRecord()
    {
        for (std::size_t f = 0; f < kFields.size(); ++f) {
            if (!m_seen[f])
                refuse(m_number, kFields[f].key, "missing");
        }
        const auto bytes = m_record.toBytes();
        if (!m_seen[kLengthSlot]) {
            m_file.write(bytes);
            return;
        }
        if (!m_length || *m_length < 1 || *m_length > Zapis::Size)
            refuse(m_number, kLengthKey, "expected a whole number of bytes from 1 to " + std::to_string(Zapis::Size));
        const std::size_t length = std::size_t(*m_length);
        // The bytes past the partial record's end are not in the file; text there would be lost.
        const auto past = std::find_if(bytes.begin() + std::ptrdiff_t(length), bytes.end(),
                                       [](std::byte b) { return b != std::byte(' '); });
        // With widths of 30, 30, 15 and 100 and a length of 70, text at byte 72 lies in the value
        // field, which ends at 75, and the record is refused under that name.
        if (past != bytes.end()) {
            const std::size_t offset = std::size_t(past - bytes.begin());
            // Relies on kFields being in file order: the first field that ends past the offset
            // holds it.
            const auto field = std::find_if(kFields.begin(), kFields.end(),
                                            [&](const FieldInfo &f) { return offset < f.offset + f.width; });
            refuse(m_number, field->key,
                   "text past the " + std::to_string(length) + " bytes the file holds of this partial record");
        }
        m_partial = bytes;
        m_partialLength = length;
    }

    NewFile &m_file;
    Progress &m_progress;
    int m_depth = 0; // 0: the top, 1: in the list, 2: in a record
    std::uint64_t m_number = 0;
    Zapis m_record;
    std::array<bool, kFields.size() + 1> m_seen{};
    std::size_t m_slot = 0;
    std::optional<std::uint64_t> m_length;
    std::optional<std::array<std::byte, Zapis::Size>> m_partial; // a partial record, written once the list ends
    std::size_t m_partialLength = 0;
};

} // namespace

std::uint64_t importJson(std::istream &json, NewFile &file)
{
    Progress progress;
    Importer importer(file, progress);
    CountedInput input(json, progress);
    std::istream counted(&input);
    // The result can be ignored, since the handlers either return true or throw, and parse_error
    // throws as well.
    nlohmann::json::sax_parse(counted, &importer);
    return importer.count();
}

} // namespace zrv::tool
