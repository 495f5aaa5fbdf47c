// The texts of zrvtool's --help: the tool's own, which names every command,
// and each command's. The manual page is made from them by help2man, so they
// are the one description of the tool and keep to what help2man reads: the
// "Usage:" line first, its rest on indented lines; in a list of commands or
// options, two blanks or a line break between a term and what it does; and
// example lines, which keep their line breaks only as a paragraph of their
// own, each starting with "$ " (not on Windows, whose help no page is made
// from and whose console has no such prompt). Every line fits an 80-column
// console: 79 characters at most.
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
extern const char kCheck[];
extern const char kSign[];

} // namespace zrv::tool::help
