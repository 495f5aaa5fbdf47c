// Reads a JSON export (see writeExport) back into records, refusing whatever cannot
// become the file exactly: the message names the record and the field.
#pragma once

#include <string_view>

namespace zrv {
struct Notebook;
}

namespace zrv::tool {

// Throws InputError.
Notebook notebookFromJson(std::string_view json);

} // namespace zrv::tool
