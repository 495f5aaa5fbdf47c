// What the tool writes on standard output for a notebook: the listing and the
// three export formats, all UTF-8.
#pragma once

#include <functional>
#include <iosfwd>

namespace zrv {
struct Notebook;
struct Zapis;
}

namespace zrv::tool {

enum class ExportFormat { Json, Csv, Text };

// One line per record: number, name without its blanks, first line of the
// addresses; with keep, only the records it keeps, under their own numbers.
void writeList(const Notebook &notebook, std::ostream &out, const std::function<bool(const Zapis &)> &keep = {});

// A list of objects with the four fields as text without their filling blanks;
// a partial last record also carries "length", the bytes of it the file holds.
// Import reads exactly this back.
void writeJson(const Notebook &notebook, std::ostream &out);

// RFC 4180: a header row, CR LF between rows, fields holding a comma, a quote
// or a line break quoted, quotes doubled.
void writeCsv(const Notebook &notebook, std::ostream &out);

// A block per record, labelled, for reading.
void writeText(const Notebook &notebook, std::ostream &out);

void writeExport(const Notebook &notebook, ExportFormat format, std::ostream &out);

} // namespace zrv::tool
