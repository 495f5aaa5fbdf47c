// The texts of zrvtool's --help: the tool's own, which names every command,
// and each command's.
#pragma once

namespace zrv::tool::help {

extern const char kTool[];
extern const char kList[];
extern const char kExport[];
extern const char kImport[];
extern const char kMerge[];
extern const char kFind[];
extern const char kRecover[];
extern const char kImportCt[];

} // namespace zrv::tool::help
