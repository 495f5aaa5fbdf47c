// One entry of the notebook as the data file stores it: four fixed-width text
// fields, 175 bytes in all, one byte per character in Windows-1252. kFields is
// the one description of the fields; everything that reads, writes, shows,
// exports or merges a record goes through it.
//
// The record's names are the design's and the code keeps them. They are a
// telephone book's, and three of the four fields hold something else here:
//
//   name            literally    holds                  width  tool's key
//   Zapis           record       one game's entry         175
//   Field::Ime      name         the game's name           30  "name"
//   Field::Adresa   address      a description             30  "description"
//   Field::Telefon  telephone    a value                   15  "value"
//   Field::Komentar comment      the memory addresses     100  "addresses"
//
// The window shows Ime and Komentar only; Adresa and Telefon are read, kept
// and written all the same. What the design does not name is Qt's camelCase.
// The windows' and controls' names: README.md, "The design's names".
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace zrv {

enum class Field { Ime, Adresa, Telefon, Komentar };

struct FieldInfo {
    Field field;
    const char *name;       // the program's own name of the field
    std::size_t width;      // characters in memory, bytes in the file
    const char *key;        // the companion tool's name: JSON key, CSV header
    std::size_t offset = 0; // in the record, from the widths before it
};

namespace detail {
constexpr std::array<FieldInfo, 4> laidOut(std::array<FieldInfo, 4> fields)
{
    std::size_t at = 0;
    for (FieldInfo &f : fields) {
        f.offset = at;
        at += f.width;
    }
    return fields;
}
} // namespace detail

// In file order; kFields[i].field == Field(i).
inline constexpr std::array<FieldInfo, 4> kFields = detail::laidOut({{
    {Field::Ime, "Ime", 30, "name"},
    {Field::Adresa, "Adresa", 30, "description"},
    {Field::Telefon, "Telefon", 15, "value"},
    {Field::Komentar, "Komentar", 100, "addresses"},
}});

constexpr const FieldInfo &fieldInfo(Field f)
{
    return kFields[std::size_t(f)];
}

class Zapis {
public:
    // The record length, in the file and in memory.
    static constexpr std::size_t Size = kFields.back().offset + kFields.back().width;

    Zapis() { clear(); }

    // Every field all blanks.
    void clear();

    // The field's whole content, its filling blanks included.
    std::u16string_view operator[](Field f) const { return {m_text.data() + fieldInfo(f).offset, fieldInfo(f).width}; }

    // Left-justifies text in the field: blanks on the right, what is past the
    // width cut off.
    void assign(Field f, std::u16string_view text);

    // The record's bytes in the file and back, in place. A character the code
    // page has no byte for is written as '?'.
    void encode(std::span<std::byte, Size> out) const;
    void decode(std::span<const std::byte, Size> in);
    std::array<std::byte, Size> toBytes() const;
    // The bytes of a record whose fields hold texts (in field order), each
    // put in as assign() puts it: the same as assigning them all and then
    // encoding, without the record in between.
    static void encodeFields(const std::array<std::u16string_view, kFields.size()> &texts,
                             std::span<std::byte, Size> out);
    static Zapis fromBytes(std::span<const std::byte, Size> bytes);

    friend bool operator==(const Zapis &, const Zapis &) = default;

private:
    std::array<char16_t, Size> m_text;
};

static_assert([] {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].field != Field(i))
            return false;
    }
    return true;
}());
static_assert(Zapis::Size == 175);

} // namespace zrv
