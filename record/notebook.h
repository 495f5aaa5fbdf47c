// A whole data file in memory, for the companion tool: every record in order,
// including a partial last one, so that the file can be rebuilt byte for byte.
#pragma once

#include "zapis.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace zrv {

class FileSystem;

struct Notebook {
    std::vector<Zapis> records;
    // How many bytes of the last record the file holds, 1..175. A file whose
    // length is not a whole number of records ends in a partial record; its
    // missing bytes read as blanks, as the program reads them.
    std::size_t lastRecordLength = Zapis::Size;

    // Reads every record of name under a shared lock; the file is not created.
    // Throws FileError.
    static Notebook read(FileSystem &fs, const std::string &name);

    // The records a file of these bytes holds, as read counts them; for a file
    // that comes as a stream rather than by name.
    static Notebook fromBytes(std::span<const std::byte> bytes);

    // The file these records make: each record's 175 bytes in order, the last
    // one cut to lastRecordLength.
    std::vector<std::byte> bytes() const;
};

} // namespace zrv
