// A data file read front to back a block of records at a time, so that the
// tool's memory stays the same whatever the file's size; any record can also
// be read again by its number.
#pragma once

#include "recordfile.h"
#include "zapis.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zrv {
class FileSystem;
class OsFile;
}

namespace zrv::tool {

using RecordBytes = std::array<std::byte, Zapis::Size>;

class RecordStream {
public:
    // Opens name for reading under a shared lock; it is not created. Every
    // byte belongs to some record here, so a partial last record counts, unlike
    // in the program's count. Throws FileError.
    RecordStream(FileSystem &fs, const std::string &name);
    // A data file that comes as a stream (standard input), shown as name. It is
    // copied as it comes to one of fs's scratch files, which no name leads to,
    // and read from there like a named file. Throws FileError, and InputError
    // when in cannot be read.
    RecordStream(FileSystem &fs, std::istream &in, const std::string &name);
    ~RecordStream();

    const std::string &name() const { return m_name; }
    std::uint64_t count() const { return m_count; }
    // How many bytes of the last record the file holds, 1..175.
    std::size_t lastLength() const { return m_lastLength; }

    // The next record, a partial one filled out with blanks as the program
    // reads it; nullptr after the last.
    const RecordBytes *next();
    // Back to the first record.
    void rewind();
    // Record n, 1 <= n <= count(), filled out with blanks.
    RecordBytes at(std::uint64_t n);

    void close();

private:
    void takeLength(std::uint64_t length);
    void fill(std::uint64_t first, std::size_t records, std::byte *into);

    static constexpr std::size_t kBlockRecords = 512;

    std::string m_name;
    std::optional<RecordFile> m_file; // a named file
    std::unique_ptr<OsFile> m_scratch; // or the stream's copy
    std::uint64_t m_count = 0;
    std::size_t m_lastLength = Zapis::Size;
    std::vector<RecordBytes> m_block;
    std::size_t m_inBlock = 0; // records of m_block holding the current block
    std::size_t m_used = 0;    // of those, handed out by next()
    std::uint64_t m_nextBlock = 1; // number of the first record not read yet
};

// The number of the record numbered record (1-based) or named name (blanks
// and case aside), as the commands of one record choose it. Throws InputError.
std::uint64_t chosenRecord(RecordStream &records, std::optional<std::uint64_t> record,
                           const std::optional<std::string> &name);

} // namespace zrv::tool
