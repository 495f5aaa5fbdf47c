#include "exports.h"

#include "utf8.h"

#include "textops.h"
#include "notebook.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zrv::tool {

namespace {

// The text export's label of a field: its key with a capital.
std::string labelOf(const FieldInfo &f)
{
    std::string label = f.key;
    label[0] = char(label[0] - 'a' + 'A');
    return label;
}

bool isPartial(const Notebook &notebook, std::size_t index)
{
    return index + 1 == notebook.records.size() && notebook.lastRecordLength < Zapis::Size;
}

std::u16string_view firstLine(std::u16string_view text)
{
    return text.substr(0, std::min(text.find(u'\r'), text.find(u'\n')));
}

std::string csvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

void writeJson(const Notebook &notebook, std::ostream &out)
{
    if (notebook.records.empty()) {
        out << "[]\n";
        return;
    }
    out << "[\n";
    for (std::size_t i = 0; i < notebook.records.size(); ++i) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        for (const FieldInfo &f : kFields)
            record[f.key] = toUtf8(withoutFillingBlanks(notebook.records[i][f.field]));
        if (isPartial(notebook, i))
            record["length"] = notebook.lastRecordLength;
        out << "  " << record.dump() << (i + 1 < notebook.records.size() ? ",\n" : "\n");
    }
    out << "]\n";
}

void writeCsv(const Notebook &notebook, std::ostream &out)
{
    const char *separator = "";
    for (const FieldInfo &f : kFields)
        out << std::exchange(separator, ",") << f.key;
    out << "\r\n";
    for (const Zapis &z : notebook.records) {
        separator = "";
        for (const FieldInfo &f : kFields)
            out << std::exchange(separator, ",") << csvField(toUtf8(withoutFillingBlanks(z[f.field])));
        out << "\r\n";
    }
}

void writeText(const Notebook &notebook, std::ostream &out)
{
    const std::size_t count = notebook.records.size();
    for (std::size_t i = 0; i < count; ++i) {
        out << (i ? "\n" : "") << "Record " << i + 1 << " of " << count;
        if (isPartial(notebook, i))
            out << " (partial: the file holds " << notebook.lastRecordLength << " of its " << Zapis::Size << " bytes)";
        out << '\n';
        for (const FieldInfo &f : kFields) {
            const std::string text = toUtf8(withoutFillingBlanks(notebook.records[i][f.field]));
            // The addresses start on a line of their own, their line breaks as they are.
            if (f.field == Field::Komentar) {
                out << labelOf(f) << ":\n" << text;
                if (!text.empty() && text.back() != '\n')
                    out << '\n';
            } else {
                out << labelOf(f) << ':' << (text.empty() ? "" : " ") << text << '\n';
            }
        }
    }
}

} // namespace

std::u16string_view withoutFillingBlanks(std::u16string_view field)
{
    const auto last = field.find_last_not_of(u' ');
    return last == std::u16string_view::npos ? std::u16string_view() : field.substr(0, last + 1);
}

void writeList(const Notebook &notebook, std::ostream &out, const std::function<bool(const Zapis &)> &keep)
{
    const std::size_t numberWidth = std::to_string(notebook.records.size()).size();
    std::vector<std::u16string> names;
    std::size_t nameWidth = 0;
    for (const Zapis &z : notebook.records) {
        // A name holds no line break when typed in the program; one written by
        // other means would split the listing's line, so it is cut there.
        names.emplace_back(keep && !keep(z) ? std::u16string_view() : trimBlanks(firstLine(z[Field::Ime])));
        nameWidth = std::max(nameWidth, names.back().size());
    }
    for (std::size_t i = 0; i < notebook.records.size(); ++i) {
        if (keep && !keep(notebook.records[i]))
            continue;
        std::string number = std::to_string(i + 1);
        std::u16string line = names[i];
        line.append(nameWidth - names[i].size() + 2, u' ');
        line += trimBlanks(firstLine(notebook.records[i][Field::Komentar]));
        out << std::string(numberWidth - number.size(), ' ') << number << "  " << toUtf8(withoutFillingBlanks(line))
            << '\n';
    }
}

void writeExport(const Notebook &notebook, ExportFormat format, std::ostream &out)
{
    switch (format) {
    case ExportFormat::Json: writeJson(notebook, out); return;
    case ExportFormat::Csv: writeCsv(notebook, out); return;
    case ExportFormat::Text: writeText(notebook, out); return;
    }
}

} // namespace zrv::tool
