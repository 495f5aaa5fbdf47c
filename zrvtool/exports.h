// What the tool writes on standard output for a data file: the listing and the
// three export formats, all UTF-8, written record by record as the file is read.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "recordstream.h"

namespace zrv::tool {

enum class ExportFormat { Json, Csv, Text };

struct ExportOptions {
    // CSV fields that a spreadsheet would take for a formula are guarded
    // unless the exact text is asked for.
    bool exactCsv = false;
    // CSV starts with UTF-8's byte-order mark, without which a spreadsheet
    // program on Windows reads it in the ANSI code page.
    bool csvByteOrderMark = false;
};

// Windows' spreadsheets need the mark; elsewhere it would be one more thing
// for a script to strip.
#ifdef _WIN32
inline constexpr bool kCsvMarkedByDefault = true;
#else
inline constexpr bool kCsvMarkedByDefault = false;
#endif

// One line per record: number, name without its blanks, first line of the
// addresses. Control characters and the backslash are shown as escapes, so
// no record can make a line of its own. With keep, only the records it keeps,
// under their own numbers. Reads the file twice: once for the width of the
// names.
void writeList(RecordStream &records, std::ostream &out,
               const std::function<bool(const RecordBytes &)> &keep = {});

// json: a list of objects with the four fields as text without their filling
// blanks; a partial last record also carries "length", the bytes of it the
// file holds. Import reads exactly this back.
// csv: RFC 4180, a header row, CR LF between rows, fields holding a comma, a
// quote or a line break quoted, quotes doubled; a field starting with = + - @
// tab or CR is quoted and starts with ' (OWASP's guard against CSV injection)
// unless options.exactCsv.
// text: a block per record, labelled, for reading, control characters escaped
// as in the listing.
void writeExport(RecordStream &records, ExportFormat format, const ExportOptions &options, std::ostream &out);

} // namespace zrv::tool
