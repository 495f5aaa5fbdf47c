#include "jsonimport.h"

#include "inputerror.h"
#include "utf8.h"

#include "codepage.h"
#include "notebook.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace zrv::tool {

namespace {

constexpr const char *kLengthKey = "length";

std::string codePointName(char32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(c));
    return buffer;
}

[[noreturn]] void refuse(std::size_t record, const std::string &what)
{
    throw InputError("record " + std::to_string(record) + ": " + what);
}

[[noreturn]] void refuse(std::size_t record, const char *field, const std::string &what)
{
    refuse(record, "field \"" + std::string(field) + "\": " + what);
}

std::u16string fieldText(std::size_t record, const char *key, const std::string &utf8, std::size_t width)
{
    // The parser takes only well-formed UTF-8, so this always has a value.
    const std::u32string points = codePointsOf(utf8).value();
    std::u16string text;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (c > 0xFFFF || !isAnsiRepresentable(char16_t(c))) {
            refuse(record, key,
                   "character " + std::to_string(i + 1) + ", " + codePointName(c) + ", cannot be stored in Windows-1252");
        }
        text.push_back(char16_t(c));
    }
    if (text.size() > width) {
        refuse(record, key,
               std::to_string(text.size()) + " characters, more than the " + std::to_string(width) + " the field holds");
    }
    return text;
}

Zapis recordFrom(std::size_t number, const nlohmann::json &value)
{
    if (!value.is_object())
        refuse(number, "expected an object with the fields name, description, value and addresses");
    for (const auto &item : value.items()) {
        const std::string &key = item.key();
        if (key != kLengthKey && std::find_if(kFields.begin(), kFields.end(), [&](const FieldInfo &f) { return key == f.key; }) == kFields.end())
            refuse(number, key.c_str(), "not a field of a record (name, description, value, addresses or length)");
    }
    Zapis z;
    for (const FieldInfo &f : kFields) {
        const auto it = value.find(f.key);
        if (it == value.end())
            refuse(number, f.key, "missing");
        if (!it->is_string())
            refuse(number, f.key, "expected text in quotes");
        z.assign(f.field, fieldText(number, f.key, it->get_ref<const std::string &>(), f.width));
    }
    return z;
}

} // namespace

Notebook notebookFromJson(std::string_view json)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::parse_error &e) {
        std::string message = e.what();
        // Drops the library's "[json.exception.parse_error.101] " tag.
        if (const auto close = message.find("] "); message.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
            message.erase(0, close + 2);
        throw InputError("not valid JSON: " + message);
    }
    if (!document.is_array())
        throw InputError("expected a list of records in [ ] at the top, as export writes it");

    Notebook notebook;
    const std::size_t count = document.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t number = i + 1;
        notebook.records.push_back(recordFrom(number, document[i]));
        const auto length = document[i].find(kLengthKey);
        if (length == document[i].end())
            continue;
        if (number != count)
            refuse(number, kLengthKey, "only the last record can be partial");
        if (!length->is_number_unsigned() || length->get<std::uint64_t>() < 1 || length->get<std::uint64_t>() > Zapis::Size)
            refuse(number, kLengthKey, "expected a whole number of bytes from 1 to " + std::to_string(Zapis::Size));
        notebook.lastRecordLength = std::size_t(length->get<std::uint64_t>());
        // The bytes past the partial record's end are not in the file; text there would be lost.
        const auto bytes = notebook.records.back().toBytes();
        const auto past = std::find_if(bytes.begin() + std::ptrdiff_t(notebook.lastRecordLength), bytes.end(),
                                       [](std::byte b) { return b != std::byte(' '); });
        if (past != bytes.end()) {
            const std::size_t offset = std::size_t(past - bytes.begin());
            const auto field = std::find_if(kFields.begin(), kFields.end(),
                                            [&](const FieldInfo &f) { return offset < f.offset + f.width; });
            refuse(number, field->key,
                   "text past the " + std::to_string(notebook.lastRecordLength)
                       + " bytes the file holds of this partial record");
        }
    }
    return notebook;
}

} // namespace zrv::tool
