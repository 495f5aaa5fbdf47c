// zrvtool recover: explains a save the notebook program left unfinished in
// the data file's journal and, when asked, settles it by the rule the
// program's own start follows, so that no window is needed to repair a file.
#pragma once

#include <iosfwd>
#include <string>

namespace zrv {
class FileSystem;
}

namespace zrv::tool {

// Writes what the journal beside name holds and what settling it does; with
// apply, settles it and writes what was done. Throws FileError.
void recover(FileSystem &fs, const std::string &name, bool apply, std::ostream &out);

} // namespace zrv::tool
