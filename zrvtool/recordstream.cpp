/*
 * Serves a data file as fixed-size records, whether it was opened by name or copied from a stream
 * into a scratch file. Both constructors end in takeLength(), which sets the record count, and
 * both next() and at() read through fill(), which picks the source and pads with blanks. Only
 * next() and rewind() move the reading position, so at() can be called between two calls of
 * next(). chosenRecord() uses the same pass to turn a name into a number.
 */
#include "recordstream.h"

#include "inputerror.h"
#include "matching.h"
#include "escaping.h"
#include "codepage.h"
#include "utf8.h"

#include "filesystem.h"

#include <algorithm>
#include <istream>
#include <span>

namespace zrv::tool {

RecordStream::RecordStream(FileSystem &fs, const std::string &name)
    : m_name(name)
    , m_block(kBlockRecords)
{
    m_file.emplace(fs, name, RecordFile::Access::ReadOnly);
    takeLength(m_file->length());
}

RecordStream::RecordStream(FileSystem &fs, std::istream &in, const std::string &name)
    : m_name(name)
    , m_scratch(fs.createScratchFile())
    , m_block(kBlockRecords)
{
    // The block buffer carries the copy, a block at a time.
    char *const buffer = reinterpret_cast<char *>(m_block.front().data());
    const std::size_t size = m_block.size() * Zapis::Size;
    std::uint64_t length = 0;
    // The last read usually comes up short and ends the loop, but gcount() still tells how many
    // bytes it brought, so they are written before the stream is tested again.
    while (in) {
        in.read(buffer, std::streamsize(size));
        const auto got = std::size_t(in.gcount());
        m_scratch->writeAt(length, std::as_bytes(std::span(buffer, got)));
        length += got;
    }
    // Reaching the end sets the fail bit as well as the end bit; only the bad bit tells a broken
    // read from a finished one.
    if (in.bad())
        throw InputError("standard input could not be read");
    takeLength(length);
}

RecordStream::~RecordStream() = default;

void RecordStream::close()
{
    // Each constructor sets just one of the two, so without m_file there is a scratch file.
    if (m_file)
        m_file->close();
    else
        m_scratch->close();
}

void RecordStream::takeLength(std::uint64_t length)
{
    const std::string &name = m_name;
    // Rounded up so that a partial record counts: 351 bytes give 3 records with a last length of
    // 1, and 350 give 2 with 175. An empty file gives 0 and skips the subtraction below, which
    // would wrap around.
    m_count = (length + Zapis::Size - 1) / Zapis::Size;
    if (m_count > std::uint64_t(RecordFile::MaxRecordNumber)) {
        throw FileError(FileAction::Read, name,
                        "It holds " + std::to_string(m_count) + " records, more than the "
                            + std::to_string(RecordFile::MaxRecordNumber) + " that can be numbered.");
    }
    if (m_count > 0)
        m_lastLength = std::size_t(length - (m_count - 1) * Zapis::Size);
}

void RecordStream::fill(std::uint64_t first, std::size_t records, std::byte *into)
{
    const std::size_t size = records * Zapis::Size;
    const std::uint64_t offset = (first - 1) * Zapis::Size;
    const std::size_t got = m_file ? m_file->readBytes(offset, std::span(into, size))
                                   : m_scratch->readAt(offset, std::span(into, size));
    // Past the end of the file, as a file cut short meanwhile, read as blanks.
    std::fill(into + got, into + size, std::byte(' '));
}

const RecordBytes *RecordStream::next()
{
    if (m_used == m_inBlock) {
        if (m_nextBlock > m_count)
            return nullptr;
        // With 600 records the second block starts at 513 and takes 600 - 513 + 1 = 88.
        m_inBlock = std::size_t(std::min<std::uint64_t>(kBlockRecords, m_count - m_nextBlock + 1));
        fill(m_nextBlock, m_inBlock, m_block.front().data());
        m_nextBlock += m_inBlock;
        m_used = 0;
    }
    // The pointer leads into m_block, which a later call refills, so a caller that keeps a record
    // must copy it.
    return &m_block[m_used++];
}

void RecordStream::rewind()
{
    m_inBlock = m_used = 0;
    m_nextBlock = 1;
}

RecordBytes RecordStream::at(std::uint64_t n)
{
    RecordBytes bytes;
    fill(n, 1, bytes.data());
    return bytes;
}

std::uint64_t chosenRecord(RecordStream &records, std::optional<std::uint64_t> record, const std::optional<std::string> &name)
{
    if (record) {
        if (*record < 1 || *record > records.count()) {
            throw InputError("there is no record " + std::to_string(*record) + "; the file holds "
                             + std::to_string(records.count()));
        }
        return *record;
    }
    Zapis wanted;
    const auto text = inCodePage(name.value_or(""));
    // Without a text in the code page the wanted name is blank and its key empty, like that of
    // nameless records; testing text in the loop keeps those from matching.
    wanted.assign(Field::Ime, text.value_or(u""));
    const std::u16string key = nameKey(wanted);
    std::vector<std::uint64_t> found;
    std::uint64_t n = 0;
    // Numbers are counted from 1 here, so the stream must stand at its first record; the pass
    // leaves it at the end.
    while (const RecordBytes *bytes = records.next()) {
        ++n;
        if (text && nameKey(Zapis::fromBytes(*bytes)) == key)
            found.push_back(n);
    }
    if (found.empty())
        throw InputError("no record is named " + quotedText(name.value_or("")));
    if (found.size() > 1) {
        std::string numbers;
        for (std::uint64_t f : found)
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(f);
        throw InputError("records " + numbers + " are all named " + quotedText(*name) + "; choose one with --record");
    }
    return found.front();
}

} // namespace zrv::tool
