// What the tool writes on standard output for a notebook: the listing and the
// three export formats, all UTF-8.
#pragma once

#include <functional>
#include <iosfwd>
#include <string_view>

namespace zrv {
struct Notebook;
class Zapis;
}

namespace zrv::tool {

enum class ExportFormat { Json, Csv, Text };

// The field's text without the blanks that fill it out on the right. Leading
// blanks are text and stay; the import pads the field out again, so nothing is
// lost.
std::u16string_view withoutFillingBlanks(std::u16string_view field);

// One line per record: number, name without its blanks, first line of the
// addresses; with keep, only the records it keeps, under their own numbers.
void writeList(const Notebook &notebook, std::ostream &out, const std::function<bool(const Zapis &)> &keep = {});

// Json: a list of objects with the four fields as text without their filling
// blanks; a partial last record also carries "length", the bytes of it the
// file holds. Import reads exactly this back.
// Csv: RFC 4180, a header row, CR LF between rows, fields holding a comma, a
// quote or a line break quoted, quotes doubled.
// Text: a block per record, labelled, for reading.
void writeExport(const Notebook &notebook, ExportFormat format, std::ostream &out);

} // namespace zrv::tool
