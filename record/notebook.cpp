/*
 * Turns a data file into decoded records and back into bytes. read goes through RecordFile and
 * fromBytes slices a buffer, but both note how much of the last record was really there, and bytes
 * uses that to drop the padding again.
 */
#include "notebook.h"

#include "recordfile.h"

#include "osfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace zrv {

Notebook Notebook::read(FileSystem &fs, const std::string &name)
{
    RecordFile file(fs, name, RecordFile::Access::ReadOnly);
    // Both the count and the last record's length follow from this one value: 351 bytes give (351
    // + 174) / 175 = 3 records, the last one 1 byte long.
    const std::uint64_t length = file.length();
    // Every byte belongs to some record here, so the count rounds up, unlike
    // the program's rounded count.
    const std::uint64_t count = (length + Zapis::Size - 1) / Zapis::Size;
    // file.read is given the number as a signed 32-bit integer, which a larger count would not
    // fit.
    if (count > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        throw FileError(FileAction::Read, name,
                        "It holds " + std::to_string(count) + " records, more than the "
                            + std::to_string(std::numeric_limits<std::int32_t>::max()) + " that can be numbered.");
    }
    Notebook notebook;
    notebook.records.resize(std::size_t(count));
    for (std::uint64_t n = 1; n <= count; ++n)
        file.read(std::int32_t(n), notebook.records[std::size_t(n - 1)]);
    if (count > 0)
        notebook.lastRecordLength = std::size_t(length - (count - 1) * Zapis::Size);
    file.close();
    return notebook;
}

Notebook Notebook::fromBytes(std::span<const std::byte> bytes)
{
    Notebook notebook;
    for (std::size_t at = 0; at < bytes.size(); at += Zapis::Size) {
        const std::size_t length = std::min(Zapis::Size, bytes.size() - at);
        std::array<std::byte, Zapis::Size> record;
        record.fill(std::byte{' '});
        std::copy_n(bytes.begin() + std::ptrdiff_t(at), length, record.begin());
        notebook.records.emplace_back().decode(record);
        // Overwritten each round, so the last record's length is what remains; empty input leaves
        // the default.
        notebook.lastRecordLength = length;
    }
    return notebook;
}

std::vector<std::byte> Notebook::bytes() const
{
    std::vector<std::byte> out;
    out.reserve(records.size() * Zapis::Size);
    for (const Zapis &z : records) {
        out.resize(out.size() + Zapis::Size);
        z.encode(std::span(out).last<Zapis::Size>());
    }
    // Three records with a last length of 1 come to 525 - 174 = 351 bytes.
    if (!records.empty())
        out.resize(out.size() - (Zapis::Size - lastRecordLength));
    return out;
}

} // namespace zrv
