// Reads an export (see writeExport) back into the data file record by record,
// refusing whatever cannot become the file exactly: the message names the
// record and the field.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace zrv {
class NewFile;
}

namespace zrv::tool {

// Writes the records json holds to file as they are read and returns how
// many there were. Throws InputError, after which what file holds is to be
// thrown away.
std::uint64_t importJson(std::istream &json, NewFile &file);

} // namespace zrv::tool
