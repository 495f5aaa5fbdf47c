// Cheat tables: the XML address tables that memory editors load and save.
// One record's address lines (addressline.h) are written as a table's
// entries, and a table's entries are read back into one record as such lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv {
class FileSystem;
class Zapis;
} // namespace zrv

namespace zrv::tool {

class RecordStream;

// Tables larger than this are refused unread.
inline constexpr std::size_t kMaxTableBytes = 16 * 1024 * 1024;
// Elements nested deeper than this are refused.
inline constexpr std::size_t kMaxTableDepth = 256;

// One address entry as a table holds it, all text UTF-8.
struct TableEntry {
    std::string address;              // as the table writes it: "game.exe"+1F0, 00B08814, [base]+10
    std::vector<std::string> offsets; // the chain in the order it is followed, base first
    std::string description;          // without the quotes around it

    friend bool operator==(const TableEntry &, const TableEntry &) = default;
};

// What a table holds for the notebook.
struct CheatTable {
    struct Entry {
        TableEntry entry;
        std::size_t line; // of its <CheatEntry> in the table
        // Why the address of an entry relative to its parent (+d8) cannot be
        // told; empty when it can, and then entry holds the address it is at.
        std::string unresolved = {};
    };
    // Address entries, groups and children flattened, in order; one whose
    // address is relative to its parent's (+d8) is at the address that makes.
    std::vector<Entry> entries;
    std::vector<std::string> commentLines; // the table's <Comments>, line by line
    std::size_t scripts = 0;               // script entries and the table's Lua script
    std::size_t cheatCodes = 0;
    std::size_t withoutAddress = 0; // entries that are neither groups, scripts nor addresses
};

// Reads a table, refusing with InputError whatever is not one or is not safe
// to read: more than kMaxTableBytes, bytes that are not UTF-8, a document type
// declaration (and with it any entity), nesting deeper than kMaxTableDepth.
CheatTable readCheatTable(std::string_view bytes);

// The table for one record: the game's name as its group, an entry of type
// 4 Bytes for each line of the addresses that starts with one, and the other
// lines in its comments, signature lines among them. Answers how many
// signature lines went into the comments.
std::size_t writeCheatTable(const Zapis &record, std::ostream &out);

// One record made from a table.
struct TableImport {
    std::vector<std::string> leftOut; // entries that did not fit, with why
    std::size_t addresses = 0;        // address entries taken
    std::size_t commentLines = 0;     // comment lines taken
};

// Builds record from table with the given name (UTF-8): its addresses first,
// then the comment lines, each taken whole while it fits.
TableImport recordFromTable(const CheatTable &table, std::string_view name, Zapis &record);

struct TableImportRequest {
    std::string table; // its name
    std::string output;
    std::optional<std::string> name; // the table's file name when not given
    bool fit = false;                // keep what fits rather than refuse
    bool append = false;             // add the record to output when it exists
};

// The bytes of a table file, refused unread when larger than kMaxTableBytes.
// Throws InputError.
std::string readTableFile(FileSystem &fs, const std::string &name);

// The bytes of a table that comes as a stream (standard input, or a pipe
// named on the command line: name, "-" for standard input), refused as soon
// as they pass kMaxTableBytes. Throws InputError.
std::string readTableStream(std::istream &in, const std::string &name = "-");

// The import-ct command on the table's bytes: builds the record, lists on err
// what it leaves out, hands the record to write, which puts it in the output
// and answers its number there, then tells summary what was taken. Throws
// InputError.
void importCheatTable(std::string_view table, const TableImportRequest &request,
                      const std::function<std::uint64_t(const Zapis &)> &write, std::ostream &summary,
                      std::ostream &err);

// The export --format ct command on the record numbered record (1-based) or
// named name (blanks and case aside), telling err of the signature lines
// kept as comments. Throws InputError.
void exportCheatTable(RecordStream &records, std::optional<std::uint64_t> record,
                      const std::optional<std::string> &name, std::ostream &out, std::ostream &err);

} // namespace zrv::tool
